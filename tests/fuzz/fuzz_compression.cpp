// "ONDA" compressed files through the whole-file loader, and the same bytes through the
// compressed pipe.
#include "core/compression/compression.h"
#include "core/stream/stream.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    const std::string& path = FuzzWriteFile("input.onda", data, size);
    DArray<uint8_t, 0> loaded;
    float progress = 0.0f;
    LoadCompressedFile(path.c_str(), &loaded, &progress);

    TMemoryStream stream;
    stream.Write(data, int(size));
    stream.Seek(0, kSeekStart);
    TCompressedPipe pipe;
    if (pipe.Open(&stream, TCompressedPipe::kModeRead))
    {
        static uint8_t buffer[4096];
        int total = 0;
        while (total < (1 << 22))
        {
            int n = pipe.Read(buffer, int(sizeof(buffer)));
            if (n <= 0)
                break;
            total += n;
        }
        pipe.Close();
    }
    return 0;
}
