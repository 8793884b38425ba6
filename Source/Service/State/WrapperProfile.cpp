#include "Service/State/WrapperProfile.h"

const WrapperProfile& wrapperProfileFor (int wrapperType) noexcept
{
    static const WrapperProfile standalone;
    static const WrapperProfile shared;
    return wrapperType == 6 ? standalone : shared;
}
