#pragma once
// Inside view of a Property for the readers and writers of this library: array storage that is
// either owned, a plain view into the document buffer, or still zlib-compressed in that buffer.

#include "FbxDocument.h"

#include <atomic>
#include <mutex>

namespace fbx {

// The FBXVersion record of FBXHeaderExtension (given a child of it): the writers put the version
// they write in its place, so that a file never names another version than it has.
inline bool isHeaderVersion(const Node& n) {
    return n.name == "FBXVersion" && n.properties.size() == 1 && n.properties[0].isNumber();
}

// Size in bytes of one element of an array type, 0 for a type that is no array.
size_t arrayElementSize(PropType t);
// The scalar type that an array type holds (Double for DoubleArray, ...).
bool isArrayType(PropType t);

// What the inflated arrays of one document may hold together, and the first array read of that
// document that failed. Shared by the document and its arrays, which may outlive it.
class ArrayBudget {
public:
    explicit ArrayBudget(uint64_t limit) : m_limit(limit) {}

    uint64_t limit() const { return m_limit.load(); }
    void setLimit(uint64_t bytes) { m_limit.store(bytes); }
    uint64_t used() const { return m_used.load(); }
    // Takes bytes for an array kept by the document; false, taking nothing, when they do not fit.
    bool take(uint64_t bytes);
    void giveBack(uint64_t bytes) { m_used.fetch_sub(bytes); }
    // True when bytes would fit now; for copies the caller keeps, which the document does not hold.
    bool fits(uint64_t bytes) const;
    // Why an array of bytes does not fit, for its error text.
    std::string refusal(uint64_t bytes) const;

    void noteError(const Error& e);
    Error firstError() const;

private:
    std::atomic<uint64_t> m_limit;
    std::atomic<uint64_t> m_used{0};
    mutable std::mutex m_errorLock;
    Error m_firstError;
};

struct ArrayData {
    ArrayData() = default;
    ArrayData(const ArrayData&) = delete;
    ArrayData& operator=(const ArrayData&) = delete;
    ~ArrayData();

    PropType type = PropType::Int32Array;
    uint32_t count = 0;

    // Encoded form, for arrays read from a binary file: a view into the document's buffer.
    std::shared_ptr<const char> buffer;
    const char* encoded = nullptr;
    size_t encodedSize = 0;
    uint32_t encoding = 0; // 0 plain, 1 zlib
    uint64_t fileOffset = 0;
    // Name of the record that holds the array, for error texts: a view into buffer, which the
    // array keeps alive.
    std::string_view record;
    // The budget inflated bytes are taken from; null for arrays built in memory.
    std::shared_ptr<ArrayBudget> budget;

    // Decoded little-endian elements (count * element size bytes), either into the buffer
    // (plain arrays) or into owned (inflated or built arrays). Valid once ready() is true. Owned
    // bytes are not zeroed first: inflation writes every one of them or the array fails.
    const char* data = nullptr;
    std::unique_ptr<char[]> owned;

    // Inflates at most once; later calls give the first result.
    bool decode(Error* err) const;
    // Inflates ahead of the readers, for another thread: what the budget refuses now is left
    // pending, and a corrupt stream is only reported to the readers that ask for it.
    void inflateAhead() const;
    // Points src at the first n elements (n <= count). A compressed array that is not inflated
    // yet and of which less than all is asked is inflated into scratch instead, keeping only
    // those elements: the document does not hold the rest. The whole stream is still checked.
    bool view(size_t n, const char*& src, std::vector<char>& scratch, Error* err) const;
    // Points src at the first n elements in place when that needs no copy (a plain array, or a
    // compressed one read whole or inflated already); false, doing nothing, when it would.
    bool viewInPlace(size_t n, const char*& src, Error* err) const;
    size_t byteSize() const { return size_t(count) * arrayElementSize(type); }
    // Decoded successfully already, so that data may be read.
    bool ready() const { return m_state.load(std::memory_order_acquire) == Ready; }

private:
    bool fail(Error* err, std::string message) const;
    // Waits awake a short while for the thread that holds m_decodeLock to settle the state, and
    // gives it; Pending when it has not (lock then owned when it could be taken meanwhile).
    uint8_t awaitOther(std::unique_lock<std::mutex>& lock) const;
    bool inflateOnce(bool* refused = nullptr) const;
    // Decoded once: readers that find the state settled (acquire) see data or m_error as the
    // decoding thread left them (release); only a first read takes the lock.
    enum State : uint8_t { Pending, Ready, Failed };
    mutable std::atomic<uint8_t> m_state{Pending};
    mutable std::mutex m_decodeLock;
    mutable std::string m_error;
    mutable uint64_t m_errorOffset = 0;
    mutable uint64_t m_charged = 0; // bytes taken from the budget
    friend struct PropertyAccess;
};

struct PropertyAccess {
    // An array holding a copy of count elements of raw little-endian bytes.
    static Property makeOwnedArray(PropType type, uint32_t count, std::vector<char> bytes);
    // An array that views bytes inside buffer, inflated on first use when encoding is 1.
    static Property makeBufferArray(PropType type, uint32_t count, uint32_t encoding,
                                    std::shared_ptr<const char> buffer, const char* encoded,
                                    size_t encodedSize, uint64_t fileOffset, std::string_view record = {},
                                    std::shared_ptr<ArrayBudget> budget = {});
    static const ArrayData* array(const Property& p) { return p.m_array.get(); }
    static std::shared_ptr<const ArrayData> sharedArray(const Property& p) { return p.m_array; }
    static int64_t rawInt(const Property& p) { return p.m_scalar.i; }
    static double rawDouble(const Property& p) { return p.m_scalar.d; }
    // A Bool property holding a byte other than 0/1 (binary files store characters such as 'Y').
    static Property makeBoolByte(uint8_t v);
    // Append a property made in place, as the builders above and Property::from... make it: the
    // parser's many small values then pass through no temporary. Integers of any scalar integer
    // type and Bool (its byte), reals of Float or Double, text of String or Raw.
    static void appendInteger(Node::PropertyList& list, PropType type, int64_t v);
    static void appendReal(Node::PropertyList& list, PropType type, double v);
    static void appendText(Node::PropertyList& list, PropType type, const char* data, size_t size);
};

} // namespace fbx
