// The N64 settings panel: RAM TYPE picks the table of save sizes.
#pragma once

#include "systems/unlisted/panels/choice_panel.h"

// Pointed at the host's widgets before N64Panel::fill_panel runs; GUI thread only.
extern PanelWidgets n64_widgets;

extern const ChoicePanel n64_panel;
using N64Panel = ChoicePanelFunctions<n64_panel>;
