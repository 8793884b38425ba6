#pragma once

// The side panels the right dock holds.

#include "Gui/Panels/Side/ClipsPanel.h"
#include "Gui/Panels/Side/GeneratorPanel.h"
#include "Gui/Panels/Side/HistoryPanel.h"
#include "Gui/Panels/Side/ManualPanel.h"
#include "Gui/Panels/Side/OriginPanel.h"
