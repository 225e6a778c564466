// UxROM (mapper 2): 16 KB PRG bank at $8000 chosen by any write to
// $8000-$FFFF, the last bank fixed at $C000; CHR RAM. On a flash cartridge
// the JEDEC commands go to the fixed bank, the data bank by bank.

function cpu_dump(d, prg_size, crc) {
    for (local bank = 0; bank < prg_size / 0x4000; bank++) {
        cpu_write(d, 0x8000, bank);
        cpu_read(d, 0x8000, 0x4000);
    }
}

function cpu_erase(d, prg_size, crc) {
    cpu_write_flash(d, 0xC555, 0xAA, 0xC2AA, 0x55, 0xC555, 0x80,
                       0xC555, 0xAA, 0xC2AA, 0x55, 0xC555, 0x10);
}

function cpu_flash(d, prg_size, unused) {
    for (local bank = 0; bank < prg_size / 0x4000; bank++) {
        cpu_write(d, 0x8000, bank);
        prg_flash(d, 0x8000, 0x4000);
    }
    show_log(d, "UxROM banks " + prg_size / 0x4000);
}
