#pragma once
// Our FBX document model: the raw node/property tree of a binary or ASCII FBX 7.x file, and
// writing such a tree back out. The scene layer (objects, connections, Properties70) is built
// on top of this tree; nothing here knows what an FBX object means.
//
// Reading is one pass over a buffer that the document keeps alive; array properties of binary
// files keep a view into that buffer and are decoded (and inflated) on first access, once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace fbx {

// Where a read failed and why. offset is the byte offset (binary) or the line number (ASCII).
struct Error {
    std::string message;
    uint64_t offset = 0;
    int systemError = 0; // errno of a file that could not be written; 0 otherwise
    explicit operator bool() const { return !message.empty(); }
};

// Which pass of a write asks whether to give up: the records (and the values of their arrays)
// put into bytes, or the binary file's arrays compressed ahead of them.
enum class WritePass { Records, Packing };
// Asked by a long write at each step (a record, a few thousand values of an array, an array to
// compress), in the thread that writes: true gives the write up. Never from a helper thread.
using WriteGiveUp = std::function<bool(WritePass)>;

// Type codes as they appear in binary FBX.
enum class PropType : char {
    Int16 = 'Y',
    Bool = 'C',
    Int32 = 'I',
    Float = 'F',
    Double = 'D',
    Int64 = 'L',
    String = 'S',
    Raw = 'R',
    BoolArray = 'b',
    Int32Array = 'i',
    Int64Array = 'l',
    FloatArray = 'f',
    DoubleArray = 'd',
};

// Read-only elements of a decoded array, viewed in place; valid as long as the array's document.
template <typename T> class ArrayRef {
public:
    ArrayRef() = default;
    ArrayRef(const T* data, size_t size) : m_data(data), m_size(size) {}
    template <typename A> ArrayRef(const std::vector<T, A>& v) : m_data(v.data()), m_size(v.size()) {}
    const T* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T& operator[](size_t i) const { return m_data[i]; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

private:
    const T* m_data = nullptr;
    size_t m_size = 0;
};

class Property {
public:
    Property() = default;
    // Builders, for the writer and for tests.
    static Property fromBool(bool v);
    static Property fromInt16(int16_t v);
    static Property fromInt32(int32_t v);
    static Property fromInt64(int64_t v);
    static Property fromFloat(float v);
    static Property fromDouble(double v);
    static Property fromString(std::string v); // may hold "\x00\x01" separators of binary names
    static Property fromRaw(std::string bytes);
    static Property fromBoolArray(std::vector<bool> v);
    static Property fromInt32Array(std::vector<int32_t> v);
    static Property fromInt64Array(std::vector<int64_t> v);
    static Property fromFloatArray(std::vector<float> v);
    static Property fromDoubleArray(std::vector<double> v);

    PropType type() const { return m_type; }
    bool isArray() const;
    bool isNumber() const; // any scalar integer, bool or floating type

    // Scalars, converted from any scalar numeric type (0 / false for strings and arrays).
    int64_t toInt() const;
    double toDouble() const;
    bool toBool() const;
    // String or Raw content; empty for other types.
    const std::string& toString() const;

    // Number of elements of an array property (0 for scalars), known without decoding.
    size_t arraySize() const;
    // Array content converted to the asked element type (any numeric array type converts).
    // Decodes and inflates at most once; false, with err filled, when the stored data is corrupt.
    bool toDoubleArray(std::vector<double>& out, Error* err = nullptr) const;
    bool toFloatArray(std::vector<float>& out, Error* err = nullptr) const;
    bool toInt32Array(std::vector<int32_t>& out, Error* err = nullptr) const;
    bool toInt64Array(std::vector<int64_t>& out, Error* err = nullptr) const;
    // The first count elements (all of a shorter array). A compressed array is not kept inflated
    // for this unless all of it is asked for, so a large array of which little is used costs
    // little memory.
    bool toDoubleArrayPrefix(std::vector<double>& out, size_t count, Error* err = nullptr) const;
    // The first count elements (all of a shorter array) in place, without a copy, when the array
    // is stored as that type, aligned, and needs no partial inflation for them: true with out
    // set. False, leaving out alone, otherwise or when the data is corrupt; the converting reads
    // above then give the elements or the error.
    bool viewDoubles(ArrayRef<double>& out, size_t count = SIZE_MAX, Error* err = nullptr) const;
    bool viewInt32s(ArrayRef<int32_t>& out, size_t count = SIZE_MAX, Error* err = nullptr) const;

private:
    friend class Document;
    friend struct PropertyAccess;
    PropType m_type = PropType::Int32;
    union {
        int64_t i;
        double d;
    } m_scalar{0};
    std::string m_string;
    // Arrays: either already decoded into m_decoded (element type m_type), or a lazily decoded
    // view into the document's buffer.
    std::shared_ptr<struct ArrayData> m_array;
};

class ArrayBudget;

// Storage of the records of a read and of their lists: while a NodePool is in use on the thread
// it is carved from the pool's shared blocks, else it is a heap allocation of its own. Either may
// be freed on any thread; a block goes when the last thing carved from it does.
void* allocateRecordStorage(size_t bytes);
void freeRecordStorage(void* p) noexcept;

// The allocator of the lists of a record (its properties, its children): a read makes thousands
// of short lists, which a heap allocation each made a fair part of reading and freeing a file.
template <typename T> struct RecordAllocator {
    using value_type = T;
    RecordAllocator() noexcept = default;
    template <typename U> RecordAllocator(const RecordAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(allocateRecordStorage(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) noexcept { freeRecordStorage(p); }
    template <typename U> bool operator==(const RecordAllocator<U>&) const noexcept { return true; }
    template <typename U> bool operator!=(const RecordAllocator<U>&) const noexcept { return false; }
};

class Node {
public:
    Node() = default;
    explicit Node(std::string name) : name(std::move(name)) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    Node(Node&&) = default;
    Node& operator=(Node&&) = default;
    ~Node();

    using PropertyList = std::vector<Property, RecordAllocator<Property>>;
    using ChildList = std::vector<std::unique_ptr<Node>, RecordAllocator<std::unique_ptr<Node>>>;

    std::string name;
    PropertyList properties;
    ChildList children;
    // The record has a nested list, even an empty one ("{}" in text, a lone null record in
    // binary). Readers of other tools insist on it where they expect one (an empty
    // AnimationLayer), so it is kept from what was read.
    bool hasBlock = false;
    // Whether the writers give this record a nested list: also when it has children, and when it
    // has no properties (an empty record is written "{}", as other tools write it).
    bool writesBlock() const { return hasBlock || !children.empty() || properties.empty(); }

    // Records made while a NodePool is in use on the thread come from its blocks rather than one
    // heap allocation each; any record may still be deleted on its own, on any thread, and a
    // block goes when its last record does.
    static void* operator new(size_t size) { return allocateRecordStorage(size); }
    static void operator delete(void* p) noexcept { freeRecordStorage(p); }

    // First child with this name, or null.
    const Node* child(std::string_view childName) const;
    Node* child(std::string_view childName);
    std::vector<const Node*> childrenNamed(std::string_view childName) const;
    Node& addChild(std::string childName);
    // Property i, or null when there is none.
    const Property* property(size_t i) const { return i < properties.size() ? &properties[i] : nullptr; }
};

// While one lives, records made on its thread, their lists and their arrays' descriptions are
// carved from shared blocks (a read makes thousands; see allocateRecordStorage). Not nested.
class NodePool {
public:
    NodePool();
    ~NodePool();
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    struct Block;
    // Null when bytes do not fit in a block (the caller takes them from the heap).
    void* allocate(size_t bytes);

private:
    void leaveBlock();
    Block* m_block = nullptr; // the block being filled
    size_t m_carved = 0;      // allocations carved from it so far
    char* m_next = nullptr;
    char* m_end = nullptr;
};

enum class Format { Binary, Ascii };

// Compressed arrays being inflated on worker threads (see Document::inflateAhead). Waiting for
// them, or dropping this, waits until the workers are done with them; dropping it first stops
// them taking new arrays. The arrays are shared with the workers, so the document may go first.
class ArrayInflation {
public:
    ArrayInflation();
    ~ArrayInflation();
    ArrayInflation(const ArrayInflation&) = delete;
    ArrayInflation& operator=(const ArrayInflation&) = delete;
    // Waits for the threads to finish every array; false when one could not be inflated.
    bool join();

    struct Work;

private:
    friend class Document;
    // True when threads took the work (else the readers inflate what they need).
    bool start(std::shared_ptr<Work> work, unsigned threads);
    std::shared_ptr<Work> m_work;
};

// Threads the inflating workers have started so far (they stay until the program ends): at most
// one fewer than the cores of the threads that gave them work, and at least one.
size_t inflatingThreads();

// Where files that are read although they are malformed are reported, each once per read, with
// the byte offset. By default the text goes to stderr; a program routes it to its own log.
// Returns the handler it replaces. May be called from any thread; the handler is called on the
// thread that reads.
using WarningHandler = std::function<void(const Error&)>;
WarningHandler setWarningHandler(WarningHandler handler);

class Document {
public:
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;

    // Reads binary FBX 7100..7700 or ASCII FBX 7.x. False with err filled on anything that is not
    // FBX or is malformed; never reads outside the buffer.
    bool readFile(const std::string& path, Error& err);
    bool readMemory(std::vector<char> bytes, Error& err);
    bool readMemory(const char* data, size_t size, Error& err);
    // Reads size bytes at data, which the document and its arrays keep alive through keep.
    bool readShared(std::shared_ptr<const char> data, size_t size, Error& err);

    // What the last successful read reported as malformed but read anyway (also sent to the
    // warning handler).
    const std::vector<Error>& warnings() const { return m_warnings; }

    // Writes the tree. Binary writes the given version (7400 by default; 7500 and up use 64-bit
    // record headers). Arrays above a small size are zlib-compressed in binary files. The
    // header's FBXVersion is written as the version of the file. The file is written beside the
    // path and takes its place only once whole: a failed write leaves an existing file as it was.
    bool writeFile(const std::string& path, Format format, Error& err, uint32_t version = 7400) const;
    // With giveUp, a write given up returns false with err saying so (and out is left unfinished).
    bool writeMemory(std::vector<char>& out, Format format, Error& err, uint32_t version = 7400,
                     const WriteGiveUp& giveUp = {}) const;

    // Compressed arrays are inflated on first use and kept; together those of one document may
    // take at most this many bytes, so that a small file cannot demand gigabytes. A heavy
    // character (380k triangles, skinned) inflates about 20 MB; the default leaves room for
    // many blend shapes and layers. Past it the read of an array fails with an error; the rest
    // of the document still reads.
    static constexpr uint64_t kDefaultArrayBudget = uint64_t(512) << 20;
    void setArrayBudget(uint64_t bytes);
    uint64_t arrayBudget() const;
    // Bytes that inflated arrays of this document hold now.
    uint64_t arrayBytesInUse() const;
    // The first read of an array of this document that failed, naming the record and the byte
    // offset of the array; empty when none has.
    Error arrayError() const;
    // Inflates every compressed array not inflated yet, on up to threads threads (the calling
    // one among them), so that later reads find them ready. Arrays are still read safely from
    // other threads meanwhile. False when one could not be inflated (see arrayError()); the
    // others still are.
    bool decodeAll(unsigned threads);
    // Starts inflating the compressed arrays of the last read not inflated yet on threads of
    // their own, largest first (those gone with their records passed over), and returns at once: a reader
    // that asks for an array meanwhile inflates it itself or waits for the thread that does. One thread per
    // bytesPerThread inflated bytes, at most threads. At most limit bytes are inflated ahead of the readers
    // (a file may declare far more than it uses); what the budget refuses and what is corrupt is left to the
    // readers, who get the same results as without this.
    std::unique_ptr<ArrayInflation> inflateAhead(unsigned threads, uint64_t bytesPerThread,
                                                 uint64_t limit) const;

    // For the reads that follow: each compressed array of at least minBytes inflated starts
    // inflating on a worker thread as soon as its record is parsed, before the rest of the file
    // is, until limit bytes are under way (0, the default, starts none). Like inflateAhead, it
    // runs ahead of the readers: errors and what the budget refuses are left to them. Those
    // threads are waited for when the document goes or reads again.
    void inflateWhileReading(uint64_t minBytes, uint64_t limit) {
        m_earlyMinBytes = minBytes;
        m_earlyLimit = limit;
    }

    uint32_t version() const { return m_version; }
    void setVersion(uint32_t v) { m_version = v; }
    Format sourceFormat() const { return m_format; }

    // The top-level records (FBXHeaderExtension, GlobalSettings, Definitions, Objects, ...)
    // are the children of this unnamed root.
    Node& root() { return m_root; }
    const Node& root() const { return m_root; }

private:
    Node m_root;
    uint32_t m_version = 7400;
    std::vector<Error> m_warnings;
    Format m_format = Format::Binary;
    std::shared_ptr<const char> m_buffer;  // keeps lazily decoded arrays valid
    std::shared_ptr<ArrayBudget> m_budget; // of the arrays read last; null before
    // The compressed arrays of the last read, in file order, but for those under way since the
    // parse: finding them again in the tree before inflating them ahead was a walk over every
    // record. Not held: an array still goes (and gives its bytes back) with its record.
    std::vector<std::weak_ptr<const struct ArrayData>> m_compressed;
    uint64_t m_budgetLimit = kDefaultArrayBudget;
    uint64_t m_earlyMinBytes = 0;
    uint64_t m_earlyLimit = 0;
    // Declared last, so that the threads are waited for before the arrays' document goes.
    std::vector<std::unique_ptr<ArrayInflation>> m_early; // started while the last read parsed
};

} // namespace fbx
