/*
 * Saves an Image by streaming a format writer's bytes into a sink. image_save wraps an AtomicFile
 * in AtomicFileSink, lets image_write_to pick the writer by file type, and commits only after the
 * writer succeeds. I/O failures at any step become ImageError through detail::io.
 */
#include "mirrel/texture/image_save.hpp"

#include "image_writers.hpp"

#include "mirrel/core/atomic_file.hpp"

namespace mirrel::texture {
namespace {

class AtomicFileSink final : public ImageSink {
public:
    explicit AtomicFileSink(AtomicFile& file) : file_(file) {}
    Status<IoError> write(std::span<const std::uint8_t> bytes) override { return file_.write(bytes); }

private:
    // A reference, so the sink must not outlive the file it writes to.
    AtomicFile& file_;
};

}  // namespace

Status<IoError> VectorSink::write(std::span<const std::uint8_t> data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {};
}

Status<ImageError> image_save(const Image& image, const std::filesystem::path& path,
                              ImageFileType file_type) {
    auto file = AtomicFile::create(path);
    if (!file) return err(detail::io(std::move(file).error()));
    AtomicFileSink sink(*file);
    // A writer error returns here, before commit is reached.
    MIRREL_TRY(image_write_to(image, sink, file_type));
    // The buffered tail is written here; its failure is a failed save like any other write.
    auto committed = file->commit();
    if (!committed) return err(detail::io(std::move(committed).error()));
    return {};
}

Status<ImageError> image_write_to(const Image& image, ImageSink& sink, ImageFileType file_type) {
    switch (file_type) {
        case ImageFileType::Dds: return detail::write_image_dds(image, sink);
        case ImageFileType::Png: return detail::write_image_png(image, sink);
        case ImageFileType::Tiff: return write_image_tiff(image, sink);
        case ImageFileType::Tga: return detail::write_image_tga(image, sink);
        // Pvr has no writer and falls through to Unsupported, as does any value outside the enum.
        case ImageFileType::Pvr: break;
    }
    return err(image_error::Unsupported{});
}

}  // namespace mirrel::texture
