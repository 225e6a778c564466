// CNROM (mapper 3): 32 KB PRG, 8 KB CHR banks chosen by a write to
// $8000-$FFFF.

function cpu_dump(d, prg_size, crc) {
    cpu_read(d, 0x8000, prg_size);
}

function ppu_dump(d, chr_size, crc) {
    for (local bank = 0; bank < chr_size / 0x2000; bank++) {
        cpu_write(d, 0x8000, bank);
        ppu_read(d, 0x0000, 0x2000);
    }
}
