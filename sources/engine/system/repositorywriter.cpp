// Repository writer.

#include "engine/system/repositorywriter.h"
#include "engine/system/storedwords.h"

#include <cstring>
#include <zlib.h>

#include "core/cluster/cluster.h"
#include "core/compression/compression.h"
#include "core/system/file.h"
#include "core/system/log.h"
#include "engine/system/repository.h"
#include "engine/system/resource.h"

namespace
{
// Copying bytewise allows any alignment; header and record fields are written in the machine's
// byte order.
inline void WriteU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
inline void WriteU16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

bool IsResourceClass(uint32_t classId)
{
    // The list is filled by TResource::DescribeClass, so a class that has not registered there is
    // not recognised as a resource.
    for (int i = 0; i < TResource::GetClassCount(); ++i)
        if (uint32_t(TResource::GetClass(i)->classId) == classId)
            return true;
    return false;
}

// Puts the run-time fields of stored resources and links into their initial form.
void CleanClusterImage(uint8_t* data, uint32_t size)
{
    if (size < 20)
        return;
    const uint32_t blocks = __ReadStoredU32(data + 12);
    // The image starts with 20 bytes, then 8 bytes per block (record count, class id), then the
    // records of the blocks back to back. With 3 blocks the records start at 44. The loop's pos <=
    // size test thereby also proves that the whole table lies in the image.
    uint64_t pos = 20 + 8 * uint64_t(blocks);
    for (uint32_t b = 0; b < blocks && pos <= size; ++b)
    {
        const uint32_t count = __ReadStoredU32(data + 20 + 8 * b);
        const uint32_t classId = __ReadStoredU32(data + 20 + 8 * b + 4);
        TClassInfo* info = gCluster->GetClassInfo(int(classId));
        // Without the class the record size is unknown, and so is the start of each later block:
        // the walk has to end here.
        if (!info)
            return;
        const uint32_t recordSize = uint32_t(info->recordSize);
        if (pos + uint64_t(count) * recordSize > size)
            return;
        uint8_t* records = data + pos;
        for (uint32_t k = 0; k < count; ++k)
        {
            uint8_t* record = records + k * recordSize;
            // Clears the ready mark of a link; the back index in the two bytes before it stays,
            // since it pairs the link with its partner.
            if (classId == uint32_t(kResourceLinkClassId))
                WriteU16(record + 2, 0);
            else if (IsResourceClass(classId) && recordSize >= uint32_t(kResourceRecordSize))
            {
                WriteU32(record + 24, 0);
                // A link array with elements gets capacity -1, the mark of foreign storage that
                // TResource::_PrepareLinks looks for before a change; an empty one gets 0. The
                // same is done for the second array below.
                WriteU32(record + 28, __ReadStoredU32(record + 32) ? 0xFFFFFFFFu : 0u);
                WriteU32(record + 40, __ReadStoredU32(record + 44) ? 0xFFFFFFFFu : 0u);
                WriteU16(record + 52, 0);
                WriteU16(record + 54, 0);
                WriteU16(record + 56, kResourceNotListed);
                WriteU32(record + 64, uint32_t(kResourceUnloaded));
            }
        }
        pos += uint64_t(count) * recordSize;
    }
}
}  // namespace

TRepositoryWriter::TRepositoryWriter() : repositoryId(0), position(0), clusterOffset(0), flags(0), failed(0), open(0) {}

TRepositoryWriter::~TRepositoryWriter()
{
    // The result is lost here, so call Close directly to learn of a failure. A file opened with
    // the locked flag is still compressed on this path.
    if (open)
        Close();
}

int TRepositoryWriter::_Write(const void* bytes, uint32_t size)
{
    if (!open)
        return 1;
    // A failure is remembered in failed, so Close reports it even if the caller ignored this
    // result. The position moves on after a complete write and thus equals the file offset of the
    // next byte.
    if (size && file.Write(bytes, int(size)) != int(size))
    {
        failed = 1;
        return 1;
    }
    position += size;
    return 0;
}

int TRepositoryWriter::Open(const char* name, uint32_t id, uint32_t headerFlags,
                            const uint32_t* dependencies, int dependencyCount)
{
    if (open)
        Close();
    fileName.Set(name);
    writePath.Set(name);
    // A locked repository is first written plain beside its final name; Close compresses it into
    // place.
    if (headerFlags & kRepositoryLocked)
        writePath.Append(".uncompressed");
    flags = headerFlags;
    repositoryId = id;
    position = 0;
    clusterOffset = 0;
    failed = 0;
    if (file.Open(writePath.GetString(), kStreamWrite | kStreamUnlocked) != 1)
    {
        LogError("TRepositoryWriter::Open", "'%s': unable to create repository", name);
        return 1;
    }
    open = 1;

    // Three dependencies need 40 + 12 = 52 bytes and are padded to 72; ten need 80 and are written
    // at that length.
    const uint32_t headerSize = kRepositoryHeaderFixed + 4 * uint32_t(dependencyCount > 0 ? dependencyCount : 0);
    DArray<uint8_t, 0> header;
    header.SetCount(int(headerSize < kRepositoryHeaderSize ? kRepositoryHeaderSize : headerSize));
    memcpy(header.data, ONDA_REPOSITORY_SIGNATURE, 8);
    WriteU32(header.data + 8, kRepositoryVersion);
    WriteU32(header.data + 12, flags);
    WriteU32(header.data + 16, id);
    WriteU32(header.data + 36, uint32_t(dependencyCount > 0 ? dependencyCount : 0));
    for (int d = 0; d < dependencyCount; ++d)
        WriteU32(header.data + kRepositoryHeaderFixed + 4 * d, dependencies[d]);
    // Flags and cluster offset are not final yet; Close writes them again in place.
    return _Write(header.data, uint32_t(header.count));
}

int TRepositoryWriter::CompressResourceBytes(const void* bytes, uint32_t size, DArray<uint8_t, 0>* stored)
{
    // The bound is the worst case for zlib, so data that does not shrink still fits.
    uint32_t room = uint32_t(compressBound(uLong(size)));
    stored->SetCount(int(kCompressedResourceHeader + room));
    uint32_t produced = room;
    if (CompressBuffer(bytes, size, stored->data + kCompressedResourceHeader, &produced) != Z_STREAM_END)
        return 1;
    WriteU32(stored->data, 0);
    WriteU32(stored->data + 4, size);
    WriteU32(stored->data + 8, produced);
    // Cuts the array from the worst case to what is used: 300 bytes produced give a count of 312.
    stored->count = int(kCompressedResourceHeader + produced);
    return 0;
}

int TRepositoryWriter::AddResource(TResource* resource, const void* bytes, uint32_t size, int compress)
{
    if (!open)
        return 1;
    // Taken before the write, which advances the position.
    const uint32_t offset = position;
    if (compress)
    {
        DArray<uint8_t, 0> stored;
        if (CompressResourceBytes(bytes, size, &stored) || _Write(stored.data, uint32_t(stored.count)))
            return 1;
        // The size counts the stored bytes with their header, because reads check and fetch the
        // stored range. The uncompressed size is found in the header alone.
        resource->dataSize = uint32_t(stored.count);
    }
    else
    {
        if (_Write(bytes, size))
            return 1;
        resource->dataSize = size;
    }
    resource->repositoryId = int32_t(repositoryId);
    resource->dataOffset = offset;
    return 0;
}

uint32_t TRepositoryWriter::AddBytes(const void* bytes, uint32_t size)
{
    const uint32_t offset = position;
    // The result is not passed on; a failed write shows when Close returns 1.
    _Write(bytes, size);
    return offset;
}

int TRepositoryWriter::AddCluster(TClusterManager* const* managers, int managerCount)
{
    if (!open)
        return 1;
    static const uint8_t zeros[16] = {};
    // At position 72, 72 & 15 is 8, so 8 zero bytes bring it to 80.
    if (position & 15)
        _Write(zeros, 16 - (position & 15));
    // The link arrays of the resources are stored as views into one block of "TResourceLink"
    // records (the resource manager's dynamic array): they are gathered there for the save and
    // given back afterwards.
    auto listed = [&](TClusterManager* manager) {
        for (int i = 0; i < managerCount; ++i)
            if (managers[i] == manager)
                return true;
        return false;
    };
    DArray<TResource*, 0> resources;
    for (int i = 0; i < gCluster->items.count; ++i)
    {
        TClusterManagerItem& item = gCluster->items[i];
        if (!IsResourceClass(uint32_t(item.info->classId)))
            continue;
        // A dynamic array has its own manager, so its owner is what is compared with the caller's
        // list.
        TClusterManager* owner = item.dynamic ? static_cast<TClusterDynManager*>(item.manager)->owner : item.manager;
        if (!listed(owner))
            continue;
        void* elements = nullptr;
        int count = 0;
        item.GetArray(&elements, &count);
        // Dynamic arrays hold the records themselves, one after another; the others hold pointers
        // to them.
        for (int k = 0; k < count; ++k)
            resources.Add(item.dynamic ? reinterpret_cast<TResource*>(static_cast<char*>(elements) +
                                                                     k * item.info->recordSize)
                                       : static_cast<TResource**>(elements)[k]);
    }
    int linkCount = 0;
    for (int i = 0; i < resources.count; ++i)
        linkCount += resources[i]->dependencies.count + resources[i]->users.count;

    TClusterDynManager* linkArray = static_cast<TClusterDynManager*>(gCluster->GetArrayManager(kResourceLinkClassId));
    DArray<TResource::TResourceLink, 0> links;
    DArray<TResource::TResourceLink*, 0> saved;
    DArray<char, 0> savedRecords;
    DArray<TClusterManager*, 0> list;
    for (int i = 0; i < managerCount; ++i)
        list.Add(managers[i]);
    if (linkCount && linkArray)
    {
        // Room for every link is made at once, so Add does not move the block while the resources
        // already point into it.
        links._Resize(linkCount);
        for (int i = 0; i < resources.count; ++i)
            for (DArray<TResource::TResourceLink, 0>* side : {&resources[i]->dependencies, &resources[i]->users})
            {
                // Saved in the order dependencies, users for each resource; the restore below
                // reads them back in that same order.
                saved.Add(side->data);
                TResource::TResourceLink* first = links.data + links.count;
                for (int k = 0; k < side->count; ++k)
                    links.Add(side->data[k]);
                if (side->count)
                    side->data = first;
            }
        // The live link records are set aside while the gathered block stands in for them during
        // the save.
        savedRecords = static_cast<DArray<char, 0>&&>(linkArray->records);
        linkArray->records.Attach(reinterpret_cast<char*>(links.data), linkCount * int(sizeof(TResource::TResourceLink)));
        if (linkArray->owner && !listed(linkArray->owner))
            list.Add(linkArray->owner);
    }

    TMemoryStream image;
    image.Open(nullptr, kStreamReadWrite);
    gCluster->Save(&image, list.data, list.count);
    // Works on the saved image, so the live resources keep their state and counters.
    CleanClusterImage(image.GetPointer(0), uint32_t(image.GetSize()));

    if (linkCount && linkArray)
    {
        int s = 0;
        for (int i = 0; i < resources.count; ++i)
        {
            resources[i]->dependencies.data = saved[s++];
            resources[i]->users.data = saved[s++];
        }
        // Must happen before the return, which frees the gathered block that the resources and the
        // link array pointed to.
        linkArray->records = static_cast<DArray<char, 0>&&>(savedRecords);
        gCluster->RefreshTypeTable();
    }
    // Close stores this at byte 28 of the header; it stays 0, meaning no cluster data, if
    // AddCluster is not called.
    clusterOffset = position;
    return _Write(image.GetPointer(0), uint32_t(image.GetSize()));
}

int TRepositoryWriter::Close(int compressWhole)
{
    if (!open)
        return 1;
    if (compressWhole)
        flags |= kRepositoryLocked;
    file.Seek(12, kSeekStart);
    if (file.Write(&flags, 4) != 4)
        failed = 1;
    file.Seek(28, kSeekStart);
    if (file.Write(&clusterOffset, 4) != 4)
        failed = 1;
    if (file.Close() != 0)
        failed = 1;
    open = 0;
    // Leaves before the compression, so a file with a failed write is not turned into a finished
    // repository.
    if (failed)
        return 1;
    // The write path is the file name, with or without the suffix, so differing lengths mean that
    // Open chose the plain side file.
    if (writePath.GetLength() != fileName.GetLength() || compressWhole)
    {
        if (writePath.GetLength() == fileName.GetLength())
        {
            // Compression was asked for at Close only: move the plain file aside first.
            SString<260> plain(fileName.GetString());
            plain.Append(".uncompressed");
            if (__FileMove(fileName.GetString(), plain.GetString()) != 0)
                return 1;
            writePath.Set(plain.GetString());
        }
        const int result = CompressFile(writePath.GetString(), fileName.GetString());
        // The plain file is removed whether or not the compression worked.
        __FileDelete(writePath.GetString());
        if (result != 0)
        {
            LogError("TRepositoryWriter::Close", "'%s': unable to compress repository (%d)", fileName.GetString(),
                     result);
            return 1;
        }
    }
    return 0;
}
