/*
 * Maps errno codes and std::error_code values onto IoError kinds, folding several errno values
 * into one kind and sending any unlisted value to Other. The raw code is always kept, so callers
 * can still compare it.
 */
#include "mirrel/core/io_error.hpp"

#include <cerrno>

namespace mirrel {

IoError io_error_from_errno(int code) {
    IoErrorKind kind = IoErrorKind::Other;
    switch (code) {
        case ENOENT:
        case ENOTDIR: kind = IoErrorKind::NotFound; break;
        case EACCES:
        case EPERM: kind = IoErrorKind::PermissionDenied; break;
        case EEXIST: kind = IoErrorKind::AlreadyExists; break;
        case EINVAL: kind = IoErrorKind::InvalidInput; break;
        case ENOMEM: kind = IoErrorKind::OutOfMemory; break;
        case ENOSYS:
        case ENOTSUP: kind = IoErrorKind::Unsupported; break;
        default: break;
    }
    return {kind, {}, code};
}

IoError io_error_from_std(const std::error_code& ec) {
    // Both categories carry errno numbers here, so they share the errno table; other categories
    // keep their own message text instead.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        return io_error_from_errno(ec.value());
    }
    return {IoErrorKind::Other, ec.message(), ec.value()};
}

}  // namespace mirrel
