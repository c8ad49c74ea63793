/*
 * Writes one partition of a file as a compressed disk image, and finds an HFS partition inside an
 * Apple partition map. write reads the partition in chunks of 2048 sectors and compresses each
 * with zlib, or stores it raw when that does not shrink it. Each chunk is appended to the data
 * fork and recorded as a Chunk. The chunk list becomes a big-endian block table, which is
 * Base64-encoded into an XML partition list written after the data. A 512-byte trailer then closes
 * the file with the offsets and CRC-32 checksums of both. findHfsPartition gives the offset and
 * length that write needs.
 */
#include "tools/packager/UdifImage.h"

#include <zlib.h>

namespace
{
constexpr int sectorSize = 512;
constexpr juce::int64 sectorsPerChunk = 2048; // 1 MiB of partition data per chunk

constexpr juce::uint32 chunkZlib = 0x80000005;
constexpr juce::uint32 chunkRaw = 0x00000001;
constexpr juce::uint32 chunkEnd = 0xffffffff;
constexpr juce::uint32 checksumCrc32 = 2;

/** Big-endian writer into a memory block, the byte order of every structure of the format. */
class BigEndianWriter
{
public:
    // Most significant byte first: 0x01020304 goes out as 01 02 03 04.
    void u32 (juce::uint32 v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.writeByte ((char) ((v >> shift) & 0xff));
    }

    void u64 (juce::uint64 v)
    {
        u32 ((juce::uint32) (v >> 32));
        u32 ((juce::uint32) v);
    }

    void zeros (size_t count) { out.writeRepeatedByte (0, count); }
    void bytes (const void* data, size_t size) { out.write (data, size); }

    /** A checksum field: its kind, its width in bits and 128 bytes of which the first 4 hold it. */
    void crc32Checksum (juce::uint32 crc)
    {
        // Each checksum field takes 4 + 4 + 4 + 124 = 136 bytes, which the trailer's 512-byte
        // total counts on.
        u32 (checksumCrc32);
        u32 (32);
        u32 (crc);
        zeros (124);
    }

    juce::MemoryBlock block() const { return out.getMemoryBlock(); }
    size_t size() const { return out.getDataSize(); }

private:
    juce::MemoryOutputStream out;
};

// firstSector and sectorCount are in 512-byte sectors from the partition's start; offset and
// length are bytes within the data fork.
struct Chunk
{
    juce::uint32 type;
    juce::uint64 firstSector, sectorCount, offset, length;
};

// The name is escaped for XML so that "&", "<" or ">" in it cannot break the list; it is written
// as both CFName and Name.
juce::String partitionList (const juce::MemoryBlock& blockTable, const juce::String& partitionName)
{
    // The partition list is a property list: a dictionary of resources whose "blkx" array
    // holds one block table ("mish") per partition.
    const auto name = partitionName.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;");
    juce::String text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<plist version=\"1.0\">\n<dict>\n\t<key>resource-fork</key>\n\t<dict>\n\t\t<key>blkx</key>\n\t\t<array>\n"
         << "\t\t\t<dict>\n"
         << "\t\t\t\t<key>Attributes</key>\n\t\t\t\t<string>0x0050</string>\n"
         << "\t\t\t\t<key>CFName</key>\n\t\t\t\t<string>" << name << "</string>\n"
         << "\t\t\t\t<key>Data</key>\n\t\t\t\t<data>"
         << juce::Base64::toBase64 (blockTable.getData(), blockTable.getSize()) << "</data>\n"
         << "\t\t\t\t<key>ID</key>\n\t\t\t\t<string>0</string>\n"
         << "\t\t\t\t<key>Name</key>\n\t\t\t\t<string>" << name << "</string>\n"
         << "\t\t\t</dict>\n\t\t</array>\n\t</dict>\n</dict>\n</plist>\n";
    return text;
}
} // namespace

namespace UdifImage
{
juce::Result write (const juce::File& source, juce::int64 offset, juce::int64 length, const juce::String& partitionName,
                    const juce::File& target)
{
    // Zero, negative and partial-sector lengths are refused: 1000 bytes fails because 1000 % 512 =
    // 488.
    if (length <= 0 || length % sectorSize != 0)
        return juce::Result::fail ("The partition is not a whole number of sectors");

    juce::FileInputStream in (source);

    // The whole partition must lie inside the source, and this is checked before the target is
    // touched, so a bad source leaves an existing target as it was.
    if (! in.openedOk() || ! in.setPosition (offset) || in.getTotalLength() < offset + length)
        return juce::Result::fail ("Cannot read the partition from " + source.getFullPathName());

    // A JUCE FileOutputStream opened on an existing file writes at its end, so the old file is
    // deleted to start the image at byte 0.
    target.deleteFile();
    juce::FileOutputStream out (target);

    if (! out.openedOk())
        return juce::Result::fail ("Cannot write " + target.getFullPathName());

    const auto totalSectors = (juce::uint64) (length / sectorSize);
    juce::Array<Chunk> chunks;
    juce::HeapBlock<char> plain ((size_t) (sectorsPerChunk * sectorSize));
    // compressBound gives the largest size compress2 can produce, so a chunk always fits even when
    // it grows.
    juce::HeapBlock<Bytef> packed (compressBound ((uLong) (sectorsPerChunk * sectorSize)));
    uLong partitionCrc = crc32 (0, nullptr, 0);
    uLong dataForkCrc = crc32 (0, nullptr, 0);
    juce::uint64 dataForkLength = 0;

    // A partition of 6145 sectors gives chunks starting at sectors 0, 2048 and 4096 of 2048
    // sectors each, and a last one at 6144 of 1 sector.
    for (juce::uint64 sector = 0; sector < totalSectors; sector += (juce::uint64) sectorsPerChunk)
    {
        const auto count = juce::jmin ((juce::uint64) sectorsPerChunk, totalSectors - sector);
        const auto plainSize = (int) (count * sectorSize);

        if (in.read (plain, plainSize) != plainSize)
            return juce::Result::fail ("Short read from " + source.getFullPathName());

        // partitionCrc covers the uncompressed partition, while dataForkCrc below covers the bytes
        // as written to the file.
        partitionCrc = crc32 (partitionCrc, reinterpret_cast<const Bytef*> (plain.get()), (uInt) plainSize);

        // packedSize goes in as the buffer's capacity and comes back as the compressed length.
        uLongf packedSize = compressBound ((uLong) plainSize);

        if (compress2 (packed, &packedSize, reinterpret_cast<const Bytef*> (plain.get()), (uLong) plainSize,
                       Z_DEFAULT_COMPRESSION)
            != Z_OK)
            return juce::Result::fail ("Compression failed");

        // Data that does not shrink is stored as it is.
        const bool storeRaw = packedSize >= (uLongf) plainSize;
        const auto* data = storeRaw ? reinterpret_cast<const Bytef*> (plain.get()) : packed.get();
        const auto size = storeRaw ? (uLong) plainSize : packedSize;

        if (! out.write (data, size))
            return juce::Result::fail ("Cannot write " + target.getFullPathName());

        dataForkCrc = crc32 (dataForkCrc, data, (uInt) size);
        // The offset is the fork length before this chunk, so chunks lie back to back from byte 0.
        chunks.add ({ storeRaw ? chunkRaw : chunkZlib, sector, count, dataForkLength, size });
        dataForkLength += size;
    }

    // The end marker sits at sector totalSectors with no length and is included in the count
    // written below.
    chunks.add ({ chunkEnd, totalSectors, 0, dataForkLength, 0 });

    BigEndianWriter table;
    table.bytes ("mish", 4);
    table.u32 (1);            // version
    table.u64 (0);            // first sector of the partition
    table.u64 (totalSectors); // its sectors
    table.u64 (0);            // data offset
    table.u32 (0);            // buffers needed
    table.u32 (0);            // partition number
    table.zeros (24);         // reserved
    table.crc32Checksum ((juce::uint32) partitionCrc);
    table.u32 ((juce::uint32) chunks.size());

    for (auto& c : chunks)
    {
        table.u32 (c.type);
        table.u32 (0); // comment
        table.u64 (c.firstSector);
        table.u64 (c.sectorCount);
        table.u64 (c.offset);
        table.u64 (c.length);
    }

    // The XML starts right after the last chunk's bytes, at the offset the trailer records.
    const auto xml = partitionList (table.block(), partitionName);
    const auto xmlOffset = dataForkLength;

    // Written as UTF-8 without a byte order mark, so its size on disk equals getNumBytesAsUTF8 as
    // recorded in the trailer.
    if (! out.writeText (xml, false, false, nullptr))
        return juce::Result::fail ("Cannot write " + target.getFullPathName());

    // The master checksum covers the partitions' checksums, each as 4 big-endian bytes.
    const juce::uint8 partitionCrcBytes[] = { (juce::uint8) (partitionCrc >> 24), (juce::uint8) (partitionCrc >> 16),
                                              (juce::uint8) (partitionCrc >> 8), (juce::uint8) partitionCrc };
    const auto masterCrc = crc32 (crc32 (0, nullptr, 0), partitionCrcBytes, 4);

    BigEndianWriter trailer;
    trailer.bytes ("koly", 4);
    trailer.u32 (4);   // version
    trailer.u32 (512); // trailer size
    trailer.u32 (1);   // flattened
    trailer.u64 (0);   // running data fork offset
    trailer.u64 (0);   // data fork offset
    trailer.u64 (dataForkLength);
    trailer.u64 (0); // resource fork offset
    trailer.u64 (0); // resource fork length
    trailer.u32 (1); // segment number
    trailer.u32 (1); // segment count
    // A fresh identifier each call, so two images of the same partition differ in these 16 bytes.
    auto id = juce::Uuid();
    trailer.bytes (id.getRawData(), 16);
    trailer.crc32Checksum ((juce::uint32) dataForkCrc);
    trailer.u64 (xmlOffset);
    trailer.u64 ((juce::uint64) xml.getNumBytesAsUTF8());
    trailer.zeros (120);
    trailer.crc32Checksum ((juce::uint32) masterCrc);
    trailer.u32 (1); // image variant
    trailer.u64 (totalSectors);
    trailer.zeros (12);
    // 4×4 + 5×8 + 2×4 + 16 + 136 + 2×8 + 120 + 136 + 4 + 8 + 12 = 512; the assertion catches a
    // field added or dropped.
    jassert (trailer.size() == 512);

    const auto block = trailer.block();

    if (! out.write (block.getData(), block.getSize()))
        return juce::Result::fail ("Cannot write " + target.getFullPathName());

    out.flush();
    // The stream's status reports any write error it met, including during the flush.
    return out.getStatus();
}

bool findHfsPartition (const juce::File& image, juce::int64& offset, juce::int64& length)
{
    juce::FileInputStream in (image);

    if (! in.openedOk())
        return false;

    // A seek that fails reads as 0, so offsets beyond the end fail the signature checks instead of
    // reading stale bytes.
    auto readU16 = [&in] (juce::int64 at)
    { return in.setPosition (at) ? (juce::uint32) (juce::uint16) in.readShortBigEndian() : 0u; };
    auto readU32 = [&in] (juce::int64 at) { return in.setPosition (at) ? (juce::uint32) in.readIntBigEndian() : 0u; };

    // Block 0 is the driver descriptor ("ER" and the block size); the map follows from block 1.
    if (readU16 (0) != 0x4552)
        return false;

    const auto blockSize = (juce::int64) readU16 (2);

    if (blockSize < 512)
        return false;

    const auto entries = readU32 (blockSize + 4);

    // The map's entry count comes from the first map entry; the cap at 63 entries keeps a corrupt
    // count from driving a long scan.
    for (juce::uint32 i = 1; i <= entries && i < 64; ++i)
    {
        const auto entry = blockSize * i;

        if (readU16 (entry) != 0x504d) // "PM"
            return false;

        // One byte more than the field and zeroed, so a 32-byte type without a terminator still
        // ends.
        char type[33] = {};
        in.setPosition (entry + 48);
        in.read (type, 32);

        if (juce::String (type) == "Apple_HFS")
        {
            // Start block and block count are scaled by the block size: start 64 and count 1000
            // with 512-byte blocks give offset 32768 and length 512000.
            offset = (juce::int64) readU32 (entry + 8) * blockSize;
            length = (juce::int64) readU32 (entry + 12) * blockSize;
            return length > 0 && offset + length <= in.getTotalLength();
        }
    }

    return false;
}
} // namespace UdifImage
