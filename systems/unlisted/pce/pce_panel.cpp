#include "systems/unlisted/pce/pce_panel.h"

const ComboRowShort pce_modes[3] = {
    {0, 1, "NORMAL"},
    {1, 2, "Street Fighter"},
    {2, 3, "TenNoKoeBank"},
};

const ComboRowShort pce_rom_sizes[8] = {
    {0, 256 * 128, "256 Kbit"}, {1, 1 * 0x20000, "1 Mbit"}, {2, 2 * 0x20000, "2 Mbit"}, {3, 3 * 0x20000, "3 Mbit"},
    {4, 4 * 0x20000, "4 Mbit"}, {5, 6 * 0x20000, "6 Mbit"}, {6, 8 * 0x20000, "8 Mbit"}, {7, 20 * 0x20000, "20 Mbit"},
};

const ComboRowShort pce_ram_sizes[1] = {
    {0, 64 * 128, "64 Kbit"},
};

PanelWidgets pce_widgets;

const ChoicePanel pce_panel = {
    &pce_widgets,
    {
        {"SYS TYPE:", "PCE", {}},
        {"MMC TYPE:", nullptr, pce_modes},
        {"ROM SIZE:", nullptr, pce_rom_sizes},
        {"RAM SIZE:", nullptr, pce_ram_sizes},
    },
    1,  // the MMC TYPE
    {},
};
