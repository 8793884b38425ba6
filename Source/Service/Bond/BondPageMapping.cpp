#include "Service/Bond/BondPageMapping.h"

#include "Service/Bond/BondControlPage.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Service
{
std::unique_ptr<BondPageMapping> BondPageMapping::map (const juce::File& file, Result& result)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        result = errno == ENOENT ? Result::missing : (errno == ELOOP ? Result::notAPage : Result::failed);
        return nullptr;
    }

    struct stat info {};
    if (::fstat (fd, &info) != 0)
    {
        ::close (fd);
        result = Result::failed;
        return nullptr;
    }

    if (! S_ISREG (info.st_mode) || info.st_size != (off_t) BondControlPage::pageSize)
    {
        ::close (fd);
        result = Result::notAPage;
        return nullptr;
    }

    void* address = ::mmap (nullptr, BondControlPage::pageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close (fd); // the mapping keeps the file
    if (address == MAP_FAILED)
    {
        result = Result::failed;
        return nullptr;
    }

    result = Result::mapped;
    return std::unique_ptr<BondPageMapping> (new BondPageMapping (static_cast<std::uint8_t*> (address)));
}

BondPageMapping::~BondPageMapping()
{
    if (bytes != nullptr)
        ::munmap (bytes, BondControlPage::pageSize);
}
} // namespace Service
