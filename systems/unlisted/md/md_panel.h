// The Mega Drive settings panel: the mapping mode in combo 0, and a RAM TYPE
// that picks the table of save sizes ("UNKNOW" has none). The mode has no
// setter in the host's slots.
#pragma once

#include "systems/unlisted/panels/choice_panel.h"

// Pointed at the host's widgets before MdPanel::fill_panel runs; GUI thread only.
extern PanelWidgets md_widgets;

extern const ChoicePanel md_panel;
using MdPanel = ChoicePanelFunctions<md_panel>;
