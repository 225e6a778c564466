// MMC1 (mapper 1, SxROM): a serial register loaded by five writes of bit 0;
// 16 KB PRG banks at $8000 with the last bank fixed at $C000, 4 KB CHR
// banks, save RAM at $6000.

function mmc1(d, address, value) {
    for (local bit = 0; bit < 5; bit++)
        cpu_write(d, address, (value >> bit) & 1);
}

function cpu_dump(d, prg_size, crc) {
    cpu_write(d, 0x8000, 0x80);  // reset the shift register
    mmc1(d, 0x8000, 0x0E);       // 16 KB at $8000 switched, vertical mirroring
    for (local bank = 0; bank < prg_size / 0x4000; bank++) {
        mmc1(d, 0xE000, bank);
        cpu_read(d, 0x8000, 0x4000);
    }
}

function ppu_dump(d, chr_size, crc) {
    mmc1(d, 0x8000, 0x1E);  // CHR in 4 KB banks
    for (local bank = 0; bank < chr_size / 0x1000; bank++) {
        mmc1(d, 0xA000, bank);
        ppu_read(d, 0x0000, 0x1000);
    }
}

function ram_dump(d, ram_size, crc) {
    mmc1(d, 0xE000, 0x00);  // bit 4 clear: save RAM enabled
    ram_read_write(d, 0x6000, ram_size);
}
