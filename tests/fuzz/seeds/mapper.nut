enum M { A, B = 4, C }
const SIZE = 0x4000
function cpu_dump(d, size, crc) {
  for (local i = 0; i < size / SIZE; i++) {
    cpu_read(d, 0x8000 + (i << 2), SIZE)
  }
  local s = "x" + crc; s = s.slice(0, 1).toupper()
  return [1, 3, 2].sort(@(a, b) a <=> b).len
}
