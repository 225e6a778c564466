// The WonderSwan / WonderSwan Color settings panel: RAM TYPE picks the table
// of save sizes.
#pragma once

#include "systems/unlisted/panels/choice_panel.h"

// Pointed at the host's widgets before WsPanel::fill_panel runs; GUI thread only.
extern PanelWidgets ws_widgets;

extern const ChoicePanel ws_panel;
using WsPanel = ChoicePanelFunctions<ws_panel>;
