// NROM (mapper 0): 16 or 32 KB PRG at $8000, 8 KB CHR at PPU $0000, save RAM
// at $6000. On a flash cartridge the PRG chip takes its JEDEC commands as
// flash-mode CPU writes, the CHR chip as PPU writes.

function cpu_dump(d, prg_size, crc) {
    show_log(d, "NROM PRG " + prg_size);
    cpu_read(d, 0x8000, prg_size);
}

function ppu_dump(d, chr_size, crc) {
    ppu_read(d, 0x0000, chr_size);
}

function ram_dump(d, ram_size, crc) {
    ram_read_write(d, 0x6000, ram_size);
}

function cpu_erase(d, prg_size, crc) {
    flash_configure(d, 0x8555, 0x82AA, 0x0555, 0x02AA);
    cpu_write_flash(d, 0x8555, 0xAA, 0x82AA, 0x55, 0x8555, 0x80,
                       0x8555, 0xAA, 0x82AA, 0x55, 0x8555, 0x10);
}

function ppu_erase(d, chr_size, unused) {
    ppu_write(d, 0x0555, 0xAA, 0x02AA, 0x55, 0x0555, 0x80,
                 0x0555, 0xAA, 0x02AA, 0x55, 0x0555, 0x10);
}

function cpu_flash(d, prg_size, unused) {
    for (local done = 0; done < prg_size; done += 0x1000)
        prg_flash(d, 0x8000 + done, 0x1000);
}

function ppu_flash(d, chr_size, unused) {
    for (local done = 0; done < chr_size; done += 0x1000)
        chr_flash(d, done, 0x1000);
}
