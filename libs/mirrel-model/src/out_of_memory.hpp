#pragma once
// The writers build in memory before they write; a failed allocation anywhere in one becomes its
// OutOfMemory error rather than an exception through the export.

#include "mirrel/model/model_writer.hpp"

#include <new>
#include <stdexcept>

namespace mirrel::model::detail {

template <typename Write>
Status<ModelWriteError> catching_out_of_memory(Write&& write) {
    try {
        return write();
    } catch (const std::bad_alloc&) {
        return err(ModelWriteError{ModelWriteErrorKind::OutOfMemory, {}, {}});
    } catch (const std::length_error&) {
        return err(ModelWriteError{ModelWriteErrorKind::OutOfMemory, {}, {}});
    }
}

}  // namespace mirrel::model::detail
