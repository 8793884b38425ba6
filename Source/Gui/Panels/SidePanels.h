#pragma once

// The side panels the right dock holds.

#include "Gui/Panels/ClipsPanel.h"
#include "Gui/Panels/GeneratorPanel.h"
#include "Gui/Panels/HistoryPanel.h"
#include "Gui/Panels/ManualPanel.h"
#include "Gui/Panels/OriginPanel.h"
