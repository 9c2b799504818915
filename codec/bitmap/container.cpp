// CRC, chunk framing, the base chunk class, the pointer lists and the class registry.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "codec/compress/pngzlib.h"
#include "codec/bitmap/chunk_load.h"
#include "codec/format/chunk_io.h"
#include "codec/format/layout.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

namespace pngcodec {

// ---------------------------------------------------------------------------------
// Chunk classes

std::string TChunkClass::TypeName() const {
    // The text after the prefix is the chunk type: "TChunkIHDR" gives "IHDR". The plain "TChunk"
    // is exactly 6 characters long and gives an empty name. The prefix itself is not compared,
    // only skipped.
    constexpr size_t prefix = 6;  // "TChunk"
    std::string name = ClassName;
    return name.size() > prefix ? name.substr(prefix) : std::string();
}

bool TChunkClass::InheritsFrom(const TChunkClass& other) const {
    // Classes are compared by address, so each must have a single TChunkClass object. The walk
    // starts at the class itself, which therefore counts as inheriting from itself.
    for (const TChunkClass* c = this; c; c = c->Parent)
        if (c == &other) return true;
    return false;
}

namespace {
template <class T>
TChunk* Make(TPNGObject* owner) {
    // Passed on as a raw pointer; nothing here puts the chunk in the owner's list.
    return new T(owner);
}
}  // namespace

const TChunkClass TChunk::Class = {"TChunk", nullptr, &Make<TChunk>};
const TChunkClass TChunkIEND::Class = {"TChunkIEND", &TChunk::Class, &Make<TChunkIEND>};
const TChunkClass TChunkIHDR::Class = {"TChunkIHDR", &TChunk::Class, &Make<TChunkIHDR>};
const TChunkClass TChunkIDAT::Class = {"TChunkIDAT", &TChunk::Class, &Make<TChunkIDAT>};
const TChunkClass TChunkPLTE::Class = {"TChunkPLTE", &TChunk::Class, &Make<TChunkPLTE>};
const TChunkClass TChunkgAMA::Class = {"TChunkgAMA", &TChunk::Class, &Make<TChunkgAMA>};
const TChunkClass TChunktRNS::Class = {"TChunktRNS", &TChunk::Class, &Make<TChunktRNS>};
const TChunkClass TChunktIME::Class = {"TChunktIME", &TChunk::Class, &Make<TChunktIME>};
const TChunkClass TChunktEXt::Class = {"TChunktEXt", &TChunk::Class, &Make<TChunktEXt>};
// The parent is tEXt, not TChunk, so a FirstOfClass search for tEXt also finds zTXt chunks.
const TChunkClass TChunkzTXt::Class = {"TChunkzTXt", &TChunktEXt::Class, &Make<TChunkzTXt>};

// ---------------------------------------------------------------------------------
// TChunk

TChunk::TChunk(TPNGObject* owner, const TChunkClass& cls) : Owner(owner), payload_(1) {
    std::string name = cls.TypeName();
    // Plain TChunk has no four-letter name, so its type is not set here; CreateChunkByType assigns
    // it.
    if (name.size() == 4) ChunkType = MakeChunkType(name.c_str());
}

TChunk::~TChunk() = default;

void TChunk::SetPayloadSize(int32_t size) {
    if (size < 0) size = 0;
    // The buffer is kept one byte longer than the payload, so even a payload of size 0 has an
    // element behind it. PayloadSize leaves that byte out, and ReadFrom subtracts it again.
    payload_.resize(static_cast<size_t>(size) + 1);
    PayloadSize = size;
}

void TChunk::CopyFrom(const TChunk& source) {
    ChunkType = source.ChunkType;
    // Sizes the buffer before the copy; memcpy would otherwise write past a shorter payload.
    SetPayloadSize(source.PayloadSize);
    std::memcpy(Payload(), source.Payload(), static_cast<size_t>(source.PayloadSize));
}

bool TChunk::ReadFrom(TStream& stream, const TChunkType& type, int32_t size) {
    try {
        ReadChunkData(stream, type, size, payload_, 1);
        PayloadSize = static_cast<int32_t>(payload_.size() - 1);
    } catch (...) {
        // What arrived stays as the payload.
        PayloadSize = static_cast<int32_t>(payload_.size() - 1);
        throw;
    }
    return true;
}

bool TChunk::WriteRaw(TStream& stream) {
    WriteChunk(stream, ChunkType.data(), Payload(), static_cast<uint32_t>(PayloadSize));
    return true;
}

bool TChunk::WriteTo(TStream& stream) { return WriteRaw(stream); }

TChunkIHDR* TChunk::Header() const {
    // The header is expected in slot 0. No owner, an empty list or an empty slot gives null;
    // another kind of chunk there raises EInvalidCast.
    TChunk* first = Owner ? Owner->ChunkList.ChunkAt(0) : nullptr;
    if (!first) return nullptr;
    auto* header = dynamic_cast<TChunkIHDR*>(first);
    if (!header) throw EInvalidCast(platform_text::InvalidCast);
    return header;
}

// ---------------------------------------------------------------------------------
// Lists

void* TPNGPointerList::ItemAt(int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<size_t>(index)];
}

void TPNGPointerList::PutItemAt(int32_t index, void* item) {
    if (index < 0 || index >= Count()) return;
    items_[static_cast<size_t>(index)] = item;
}

void TPNGPointerList::Resize(int32_t count) {
    // A count of 0 or less also gives the memory back. Shrinking only drops the pointers, it
    // deletes no items; slots gained by growing are null.
    if (count <= 0) {
        items_.clear();
        items_.shrink_to_fit();
        return;
    }
    items_.resize(static_cast<size_t>(count), nullptr);
}

void TPNGPointerList::Append(void* item) {
    Resize(Count() + 1);
    PutItemAt(Count() - 1, item);
}

void* TPNGPointerList::Detach(void* item) {
    // Searches from the end, so of duplicates the last goes: {a, b, a} without a becomes {a, b}.
    // The item is handed back, not deleted.
    auto it = std::find(items_.rbegin(), items_.rend(), item);
    if (it == items_.rend()) return nullptr;
    // A reverse iterator's base() lies one element past the one it refers to; next() makes up for
    // that, so the found item itself is erased.
    items_.erase(std::next(it).base());
    return item;
}

TChunk* TPNGList::FirstOfClass(const TChunkClass& c) const {
    for (int32_t i = 0; i < Count(); ++i) {
        TChunk* chunk = ChunkAt(i);
        // Resize can leave null slots, hence the test before ClassType.
        if (chunk && chunk->ClassType().InheritsFrom(c)) return chunk;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------
// Registry

namespace {
// The classes by chunk type, in registration order. A lookup compares the four type
// bytes and takes the first match, so a later class of a type already present is
// never found and gets no entry. Written under registryMutex; read without a lock: an
// entry is complete before the count that covers it is published.
struct TRegistryEntry {
    TChunkType Type;
    const TChunkClass* Class;
};
// A fixed array never moves its entries, which lets lookups read them while another thread
// registers a class.
constexpr size_t RegistryCapacity = 256;
std::array<TRegistryEntry, RegistryCapacity> registryEntries;
std::atomic<size_t> registryCount{0};
std::mutex registryMutex;

struct RegistryShutdown {
    ~RegistryShutdown() { FreeChunkClassRegistry(); }
} registryShutdown;

// The type as its text reads it: the bytes from the first zero on do not count.
TChunkType TypeKey(const TChunkType& type) {
    TChunkType key{};
    // Bytes after a zero are cleared in the key: 'a', 'b', 0, 'c' becomes 'a', 'b', 0, 0, so the
    // comparison of all four bytes ignores them.
    for (size_t i = 0; i < key.size() && type[i] != 0; ++i) key[i] = type[i];
    return key;
}

const TChunkClass* FindChunkClass(const TChunkType& type) {
    const TChunkType key = TypeKey(type);
    // Acquire pairs with the release store in RegisterChunkClass: whoever sees the new count also
    // sees the entry written before it.
    const size_t count = registryCount.load(std::memory_order_acquire);
    for (size_t i = 0; i < count; ++i)
        if (registryEntries[i].Type == key) return registryEntries[i].Class;
    return nullptr;
}
}  // namespace

void RegisterChunkClass(const TChunkClass& chunkClass) {
    const std::string name = chunkClass.TypeName();
    if (name.size() > 4) return;  // no chunk type has that text
    const TChunkType key = MakeChunkType(name.c_str());
    std::lock_guard<std::mutex> lock(registryMutex);
    // FindChunkClass takes no lock, so calling it with registryMutex held cannot deadlock. Coming
    // before the capacity test, it lets a repeated registration pass quietly even when the table
    // is full.
    if (FindChunkClass(key)) return;
    const size_t count = registryCount.load(std::memory_order_relaxed);
    if (count == RegistryCapacity) throw std::length_error("too many chunk classes");
    registryEntries[count] = {key, &chunkClass};
    registryCount.store(count + 1, std::memory_order_release);
}

void RegisterCommonChunkClasses() {
    RegisterChunkClass(TChunkIEND::Class);
    RegisterChunkClass(TChunkIHDR::Class);
    RegisterChunkClass(TChunkIDAT::Class);
    RegisterChunkClass(TChunkPLTE::Class);
    RegisterChunkClass(TChunkgAMA::Class);
    RegisterChunkClass(TChunktRNS::Class);
    RegisterChunkClass(TChunktIME::Class);
    RegisterChunkClass(TChunktEXt::Class);
    RegisterChunkClass(TChunkzTXt::Class);
}

void FreeChunkClassRegistry() {
    std::lock_guard<std::mutex> lock(registryMutex);
    // Only the count is reset; the class objects are not owned here, and later registrations
    // overwrite the entries from slot 0.
    registryCount.store(0, std::memory_order_release);
}

void EnsureChunkRegistry() {
    static std::once_flag once;
    // Runs once per process, so after FreeChunkClassRegistry another call does not bring the
    // classes back.
    std::call_once(once, [] { RegisterCommonChunkClasses(); });
}

bool HasChunkClass(const TChunkType& type) { return FindChunkClass(type) != nullptr; }

TChunk* CreateChunkByType(TPNGObject* owner, const TChunkType& type) {
    const TChunkClass* chunkClass = FindChunkClass(type);
    // An unregistered type gets the plain TChunk, which holds the payload as raw bytes.
    TChunk* chunk = (chunkClass ? chunkClass : &TChunk::Class)->Create(owner);
    // Stores the type exactly as given, not its TypeKey, so WriteRaw writes the same four bytes
    // again.
    chunk->ChunkType = type;
    return chunk;
}

}  // namespace pngcodec
