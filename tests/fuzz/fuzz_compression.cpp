// "ONDA" compressed files through the whole-file loader, and the same bytes through the
// compressed pipe; what either accepts is written again (as a file, through the pipe) and read back.
#include <fstream>
#include <iterator>
#include <string>

#include "core/compression/compression.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    // The writer opens its files as the engine's code does: through the open file system.
    static const bool opened = (gFileStreamManager->SetRoot("."), true);
    (void)opened;
    const std::string& path = FuzzWriteFile("input.onda", data, size);
    DArray<uint8_t, 0> loaded;
    float progress = 0.0f;
    if (LoadCompressedFile(path.c_str(), &loaded, &progress) == 0)
    {
        // The expanded bytes are the reference for the round trip. Packed bytes are not compared
        // with the input, since the same content can be compressed in more than one way.
        std::string plain(reinterpret_cast<const char*>(loaded.data), size_t(loaded.count));
        FuzzRoundTrip(
            "compression",
            [&](std::string* out) {
                const std::string& source = FuzzWriteFile("plain", reinterpret_cast<const uint8_t*>(plain.data()),
                                                          plain.size());
                const std::string packed = FuzzFolder() + "/packed.onda";
                // Packs from one file to another, so the expanded bytes first go to disk as
                // "plain" and the result is read back from "packed.onda".
                if (CompressFile(source.c_str(), packed.c_str()) != 0)
                    return false;
                std::ifstream file(packed, std::ios::binary);
                out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
                return true;
            },
            [&](const std::string& bytes) {
                const std::string& file = FuzzWriteFile("again.onda", reinterpret_cast<const uint8_t*>(bytes.data()),
                                                        bytes.size());
                DArray<uint8_t, 0> again;
                if (LoadCompressedFile(file.c_str(), &again, &progress) != 0)
                    return false;
                const bool same = std::string(reinterpret_cast<const char*>(again.data), size_t(again.count)) == plain;
                // A wrong result is reported as a finding of its own, while a file that the loader
                // refuses makes the callback return false.
                if (!same)
                    FuzzFinding("compression", "a file written from read bytes reads as other bytes");
                return true;
            });
    }

    // Runs whether or not the file loader accepted the input, since the pipe reads the same bytes
    // by its own path.
    TMemoryStream stream;
    stream.Write(data, int(size));
    stream.Seek(0, kSeekStart);
    // The bytes the pipe inflates (at most 4 MB); whole when its stream ended without an error.
    auto inflate = [](TStream* source, std::string* out) {
        TCompressedPipe pipe;
        if (!pipe.Open(source, TCompressedPipe::kModeRead))
            return false;
        static uint8_t buffer[4096];
        out->clear();
        // The size is tested before each read: 1024 full reads of 4096 bytes reach 4194304 and end
        // the loop. If the pipe has not seen its stream's end by then, the output does not count
        // as whole and is not written again.
        while (out->size() < (1u << 22))
        {
            const int n = pipe.Read(buffer, int(sizeof(buffer)));
            // Zero and negative results both stop the loop; the test of streamEnd and HasError
            // below tells a complete stream from a broken or cut one.
            if (n <= 0)
                break;
            out->append(reinterpret_cast<const char*>(buffer), size_t(n));
        }
        // Taken before Close, while the pipe still has the state the reads left.
        const bool whole = pipe.streamEnd && !pipe.HasError();
        pipe.Close();
        return whole;
    };
    std::string plain;
    if (inflate(&stream, &plain))
    {
        std::string again;
        FuzzRoundTrip(
            "compression",
            [&](std::string* out) {
                return FuzzWriteBytes(out, [&](TStream* packed) {
                    TCompressedPipe pipe;
                    // The callback gives 0 for success, so each test asks for a failure: Open not
                    // returning 1, Write taking fewer bytes than given, or Close not returning 0.
                    // A failed Open skips the other two. Close is part of the result because
                    // compressed output may still be pending until then.
                    return pipe.Open(packed, TCompressedPipe::kModeWrite) != 1 ||
                           pipe.Write(plain.data(), int(plain.size())) != int(plain.size()) || pipe.Close() != 0;
                });
            },
            [&](const std::string& bytes) {
                if (!FuzzReadBytes(bytes, [&](TStream* packed) { return inflate(packed, &again); }))
                    return false;
                if (again != plain)
                    FuzzFinding("compression", "bytes written through the pipe read as other bytes");
                return true;
            });
    }
    return 0;
}
