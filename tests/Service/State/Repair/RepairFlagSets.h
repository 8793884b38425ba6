#pragma once

// The flag sets the repair is called with by construction, the clipboard, a state apply and a
// reset, as the engine passes them.

#include "Service/State/ParameterRepair.h"

namespace repairflags
{
inline const Service::RepairFlags constructionFlags { false, true, false, true };
inline const Service::RepairFlags clipboardFlags { false, false, false, true };
inline const Service::RepairFlags applyFlags { true, false, false, true };
inline const Service::RepairFlags resetFlags { true, false, false, false };
} // namespace repairflags
