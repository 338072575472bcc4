#include "FbxDocument.h"

#include "FbxAdler32.h"
#include "FbxAsciiReader.h"
#include "FbxAsciiWriter.h"
#include "FbxBinaryReader.h"
#include "FbxBinaryWriter.h"
#include "FbxInflate.h"
#include "FbxPropertyAccess.h"
#include "LittleEndian.h"
#include "ReplacingFile.h"
#include "ThreadCores.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iostream>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <zlib.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fbx {

static_assert(sizeof(float) == 4 && sizeof(double) == 8, "FBX stores IEEE 754 floats");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the FBX array views assume a little-endian host"
#endif

// ---------------------------------------------------------------------------------------------
// Array storage

size_t arrayElementSize(PropType t) {
    switch (t) {
    case PropType::BoolArray:
        return 1;
    case PropType::Int32Array:
    case PropType::FloatArray:
        return 4;
    case PropType::Int64Array:
    case PropType::DoubleArray:
        return 8;
    default:
        return 0;
    }
}

bool isArrayType(PropType t) {
    return arrayElementSize(t) != 0;
}

bool ArrayBudget::take(uint64_t bytes) {
    uint64_t used = m_used.load();
    do {
        if (bytes > m_limit.load() || used > m_limit.load() - bytes)
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return true;
}

bool ArrayBudget::fits(uint64_t bytes) const {
    const uint64_t limit = m_limit.load(), used = m_used.load();
    return bytes <= limit && used <= limit - bytes;
}

std::string ArrayBudget::refusal(uint64_t bytes) const {
    return "needs " + std::to_string(bytes) + " bytes inflated, past the document's array budget of " +
           std::to_string(limit()) + " bytes (" + std::to_string(used()) + " already in use)";
}

void ArrayBudget::noteError(const Error& e) {
    std::lock_guard<std::mutex> lock(m_errorLock);
    if (!m_firstError)
        m_firstError = e;
}

Error ArrayBudget::firstError() const {
    std::lock_guard<std::mutex> lock(m_errorLock);
    return m_firstError;
}

ArrayData::~ArrayData() {
    if (budget && m_charged)
        budget->giveBack(m_charged);
}

namespace {

// The zlib stream header: deflate with at most a 32 KiB window, no preset dictionary, its check
// bits right.
std::string headerProblem(const unsigned char* bytes, size_t inSize, uint32_t count) {
    if (inSize < 2)
        return "compressed array ends before its " + std::to_string(count) + " elements";
    if ((bytes[0] & 0x0f) != 8 || (bytes[0] >> 4) > 7 || (bytes[0] << 8 | bytes[1]) % 31 != 0)
        return "corrupt compressed array (incorrect header check)";
    if (bytes[1] & 0x20)
        return "corrupt compressed array (needs a preset dictionary)";
    return {};
}

uint32_t storedAdler(const unsigned char* trailer) {
    return uint32_t(trailer[0]) << 24 | uint32_t(trailer[1]) << 16 | uint32_t(trailer[2]) << 8 |
           uint32_t(trailer[3]);
}

// Inflates a whole zlib stream that must hold exactly want bytes into out (want bytes), with our
// own decoder, then checks its Adler-32 trailer. Same results and texts as inflateExactly.
std::string inflateWhole(const char* in, size_t inSize, size_t want, char* out, uint32_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(in);
    if (std::string problem = headerProblem(bytes, inSize, count); !problem.empty())
        return problem;
    auto* target = reinterpret_cast<unsigned char*>(out);
    uint32_t adler = 1;
    const InflateResult r = inflateRaw(bytes + 2, inSize - 2, target, want, &adler);
    switch (r.status) {
    case InflateStatus::Ok:
        break;
    case InflateStatus::Truncated:
    case InflateStatus::Short:
        return "compressed array ends before its " + std::to_string(count) + " elements";
    case InflateStatus::Long:
        return "compressed array holds more than its " + std::to_string(count) + " elements";
    case InflateStatus::Corrupt:
        return std::string("corrupt compressed array (") + r.reason + ")";
    }
    const size_t end = 2 + r.consumed;
    if (inSize - end < 4)
        return "compressed array ends before its checksum";
    if (storedAdler(bytes + end) != adler)
        return "corrupt compressed array (incorrect data check)";
    return {};
}

// Inflates a whole zlib stream that must hold exactly want bytes. The first keep bytes go to
// out; the rest only pass through a small window, so checking a stream costs no memory. zlib
// inflates the raw deflate data between the stream's header and its Adler-32 trailer, which is
// checked here as zlib would check it, a slice at a time while the slice is still in cache.
std::string inflateExactly(const char* in, size_t inSize, size_t want, char* out, size_t keep,
                           uint32_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(in);
    if (std::string problem = headerProblem(bytes, inSize, count); !problem.empty())
        return problem;
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK)
        return "cannot start zlib";
    constexpr size_t kSlice = size_t(256) << 10; // output checked while in cache
    char window[16384];
    zs.next_in = const_cast<Bytef*>(bytes + 2);
    // zlib counts in 32 bits; compressed arrays are bounded far below that.
    zs.avail_in = uInt(std::min<size_t>(inSize - 2, UINT32_MAX));
    size_t got = 0;
    uint32_t adler = 1;
    int rc = Z_OK;
    while (got <= want) {
        const bool kept = got < keep;
        const size_t room = kept ? std::min(keep - got, kSlice) : sizeof(window);
        unsigned char* slice = reinterpret_cast<unsigned char*>(kept ? out + got : window);
        zs.next_out = slice;
        zs.avail_out = uInt(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        const size_t made = room - zs.avail_out;
        adler = adler32Update(adler, slice, made);
        got += made;
        if (rc != Z_OK)
            break;
    }
    const std::string zmsg = zs.msg ? zs.msg : "";
    const unsigned char* trailer = zs.next_in;
    const size_t trailerRoom = zs.avail_in;
    inflateEnd(&zs);
    if (rc == Z_STREAM_END) {
        if (trailerRoom < 4)
            return "compressed array ends before its checksum";
        if (storedAdler(trailer) != adler)
            return "corrupt compressed array (incorrect data check)";
        if (got == want)
            return {};
    }
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR)
        return "corrupt compressed array" + (zmsg.empty() ? std::string() : " (" + zmsg + ")");
    if (got > want)
        return "compressed array holds more than its " + std::to_string(count) + " elements";
    return "compressed array ends before its " + std::to_string(count) + " elements";
}

} // namespace

bool ArrayData::fail(Error* err, std::string message) const {
    Error e{std::move(message), fileOffset};
    if (budget)
        budget->noteError({"'" + std::string(record) + "': " + e.message, e.offset});
    if (err)
        *err = std::move(e);
    return false;
}

namespace {
// One step of waiting awake for another thread.
inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
} // namespace

bool ArrayData::decode(Error* err) const {
    uint8_t state = m_state.load(std::memory_order_acquire);
    if (state == Pending) {
        std::unique_lock<std::mutex> lock(m_decodeLock, std::try_to_lock);
        if (!lock.owns_lock()) {
            // Another thread is inflating it, a worker most likely, busy and soon done: wait
            // awake for a while, since falling asleep on the lock and being woken costs more than
            // inflating most arrays takes. Then sleep on the lock after all.
            state = awaitOther(lock);
            if (state == Pending && !lock.owns_lock())
                lock.lock();
        }
        if (lock.owns_lock()) {
            state = m_state.load(std::memory_order_relaxed);
            if (state == Pending) {
                state = inflateOnce() ? Ready : Failed;
                m_state.store(state, std::memory_order_release);
            }
        }
    }
    if (state == Failed)
        return fail(err, m_error);
    return true;
}

uint8_t ArrayData::awaitOther(std::unique_lock<std::mutex>& lock) const {
    constexpr auto kAwake = std::chrono::microseconds(200);
    const auto until = std::chrono::steady_clock::now() + kAwake;
    for (unsigned k = 1;; ++k) {
        const uint8_t state = m_state.load(std::memory_order_acquire);
        if (state != Pending)
            return state;
        // The other thread may also have let it go unsettled (inflating ahead, refused by the
        // budget): then it is this thread's to inflate.
        if (k % 64 == 0 && (lock.try_lock() || std::chrono::steady_clock::now() > until))
            return Pending;
        pause();
    }
}

void ArrayData::inflateAhead() const {
    if (m_state.load(std::memory_order_acquire) != Pending)
        return;
    // Held: a reader (or another worker) is inflating it already; waiting for it here would only
    // keep this thread from the next array. The reader that needs it waits on the lock instead.
    std::unique_lock<std::mutex> lock(m_decodeLock, std::try_to_lock);
    if (!lock.owns_lock() || m_state.load(std::memory_order_relaxed) != Pending)
        return;
    bool refused = false;
    const bool ok = inflateOnce(&refused);
    // What the budget refuses now is left to the reader, who may want less than all of it.
    if (!refused)
        m_state.store(ok ? Ready : Failed, std::memory_order_release);
}

// Runs once, under m_decodeLock (inflateAhead may run it again after a refusal).
bool ArrayData::inflateOnce(bool* refused) const {
    if (data || encoding == 0)
        return true; // plain arrays were checked and pointed at when read
    ArrayData* self = const_cast<ArrayData*>(this);
    const size_t want = byteSize();
    // Refused before anything is allocated.
    if (budget && !budget->take(want)) {
        if (refused) {
            *refused = true;
            return false;
        }
        m_error = "compressed array of " + std::to_string(count) + " elements " + budget->refusal(want);
        m_errorOffset = fileOffset;
        return false;
    }
    if (budget)
        m_charged = want;
    // Uninitialised: the stream fills every byte or the array fails, so zeroing first would
    // only write the array twice.
    self->owned.reset(new (std::nothrow) char[std::max<size_t>(want, 1)]);
    m_error = self->owned ? inflateWhole(encoded, encodedSize, want, self->owned.get(), count)
                          : "cannot allocate " + std::to_string(want) + " bytes for a compressed array";
    if (!m_error.empty()) {
        m_errorOffset = fileOffset;
        self->owned.reset();
        if (budget)
            budget->giveBack(m_charged);
        m_charged = 0;
        return false;
    }
    self->data = self->owned.get();
    return true;
}

bool ArrayData::viewInPlace(size_t n, const char*& src, Error* err) const {
    n = std::min<size_t>(n, count);
    // Most of an array is kept whole (and may be inflating on another thread already); only a
    // small part of a large one is worth a private partial inflation.
    const bool most = n >= count / 2 && (!budget || budget->fits(byteSize()));
    if (!(encoding == 0 || n == count || most || ready()))
        return false;
    if (!decode(err))
        return false;
    src = data;
    return true;
}

bool ArrayData::view(size_t n, const char*& src, std::vector<char>& scratch, Error* err) const {
    n = std::min<size_t>(n, count);
    if (encoding == 0 || n == count || ready()) {
        if (!decode(err))
            return false;
        src = data;
        return true;
    }
    const size_t bytes = n * arrayElementSize(type);
    if (budget && !budget->fits(bytes))
        return fail(err, "first " + std::to_string(n) + " of " + std::to_string(count) +
                             " elements of a compressed array " + budget->refusal(bytes));
    scratch.resize(bytes);
    const std::string problem =
        inflateExactly(encoded, encodedSize, byteSize(), scratch.data(), bytes, count);
    if (!problem.empty()) {
        std::vector<char>().swap(scratch);
        return fail(err, problem);
    }
    src = scratch.data();
    return true;
}

Property PropertyAccess::makeOwnedArray(PropType type, uint32_t count, std::vector<char> bytes) {
    Property p;
    p.m_type = type;
    auto a = std::make_shared<ArrayData>();
    a->type = type;
    a->count = count;
    a->owned.reset(new char[std::max<size_t>(bytes.size(), 1)]);
    if (!bytes.empty())
        std::memcpy(a->owned.get(), bytes.data(), bytes.size());
    a->data = a->owned.get();
    p.m_array = std::move(a);
    return p;
}

Property PropertyAccess::makeBufferArray(PropType type, uint32_t count, uint32_t encoding,
                                         std::shared_ptr<const char> buffer, const char* encoded,
                                         size_t encodedSize, uint64_t fileOffset, std::string_view record,
                                         std::shared_ptr<ArrayBudget> budget) {
    Property p;
    p.m_type = type;
    // A read makes hundreds: carved from its record blocks while it reads.
    auto a = std::allocate_shared<ArrayData>(RecordAllocator<ArrayData>());
    a->type = type;
    a->count = count;
    a->buffer = std::move(buffer);
    a->encoded = encoded;
    a->encodedSize = encodedSize;
    a->encoding = encoding;
    a->fileOffset = fileOffset;
    a->record = record;
    a->budget = std::move(budget);
    if (encoding == 0)
        a->data = encoded;
    p.m_array = std::move(a);
    return p;
}

void PropertyAccess::appendInteger(Node::PropertyList& list, PropType type, int64_t v) {
    Property& p = list.emplace_back();
    p.m_type = type;
    p.m_scalar.i = v;
}

void PropertyAccess::appendReal(Node::PropertyList& list, PropType type, double v) {
    Property& p = list.emplace_back();
    p.m_type = type;
    p.m_scalar.d = v;
}

void PropertyAccess::appendText(Node::PropertyList& list, PropType type, const char* data, size_t size) {
    Property& p = list.emplace_back();
    p.m_type = type;
    p.m_string.append(data, size); // into an empty string: none of assign's general cases
}

Property PropertyAccess::makeBoolByte(uint8_t v) {
    Property p;
    p.m_type = PropType::Bool;
    p.m_scalar.i = v;
    return p;
}

// ---------------------------------------------------------------------------------------------
// Property

namespace {

template <typename T> std::vector<char> toBytes(const std::vector<T>& v) {
    std::vector<char> bytes(v.size() * sizeof(T));
    if (!v.empty())
        std::memcpy(bytes.data(), v.data(), bytes.size());
    return bytes;
}

// Saturating conversions: a file may hold any double, and casting an out-of-range double to an
// integer is undefined.
template <typename I> I clampToInt(double d) {
    if (std::isnan(d))
        return 0;
    if (d <= double(std::numeric_limits<I>::min()))
        return std::numeric_limits<I>::min();
    if (d >= double(std::numeric_limits<I>::max()))
        return std::numeric_limits<I>::max();
    return I(d);
}

template <typename I> I clampInt(int64_t v) {
    if (v < int64_t(std::numeric_limits<I>::min()))
        return std::numeric_limits<I>::min();
    if (v > int64_t(std::numeric_limits<I>::max()))
        return std::numeric_limits<I>::max();
    return I(v);
}

template <typename Out> struct Convert;
template <> struct Convert<double> {
    static double fromInt(int64_t v) { return double(v); }
    static double fromReal(double v) { return v; }
};
template <> struct Convert<float> {
    static float fromInt(int64_t v) { return float(v); }
    static float fromReal(double v) {
        if (std::isfinite(v) && std::fabs(v) > double(std::numeric_limits<float>::max()))
            return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        return float(v);
    }
};
template <> struct Convert<int32_t> {
    static int32_t fromInt(int64_t v) { return clampInt<int32_t>(v); }
    static int32_t fromReal(double v) { return clampToInt<int32_t>(v); }
};
template <> struct Convert<int64_t> {
    static int64_t fromInt(int64_t v) { return v; }
    static int64_t fromReal(double v) { return clampToInt<int64_t>(v); }
};

template <typename In, typename Out> void convertReal(const char* src, size_t n, Out* dst) {
    for (size_t k = 0; k < n; ++k) {
        const In v = LittleEndian::load<In>(src + k * sizeof(In));
        dst[k] = Convert<Out>::fromReal(double(v));
    }
}

template <typename In, typename Out> void convertInt(const char* src, size_t n, Out* dst) {
    for (size_t k = 0; k < n; ++k) {
        const In v = LittleEndian::load<In>(src + k * sizeof(In));
        dst[k] = Convert<Out>::fromInt(int64_t(v));
    }
}

// Arrays stored as asked are used as they lie in the file, whose byte order is little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "FBX arrays are used in the file's byte order");

template <typename Out> bool storedAs(PropType type) {
    if constexpr (std::is_same_v<Out, double>)
        return type == PropType::DoubleArray;
    else if constexpr (std::is_same_v<Out, float>)
        return type == PropType::FloatArray;
    else if constexpr (std::is_same_v<Out, int32_t>)
        return type == PropType::Int32Array;
    else if constexpr (std::is_same_v<Out, int64_t>)
        return type == PropType::Int64Array;
    else
        return false;
}

template <typename Out>
bool readArray(PropType type, const std::shared_ptr<ArrayData>& a, std::vector<Out>& out, Error* err,
               size_t limit = std::numeric_limits<size_t>::max()) {
    out.clear();
    if (!a)
        return true; // a scalar has no elements
    const size_t n = std::min<size_t>(a->count, limit);
    const char* src = nullptr;
    std::vector<char> scratch;
    if (!a->view(n, src, scratch, err))
        return false;
    if (n == 0)
        return true;
    // Stored as asked and aligned (inflated arrays are): one copy, without zeroing the target first.
    if (storedAs<Out>(type) && reinterpret_cast<uintptr_t>(src) % alignof(Out) == 0) {
        const Out* typed = reinterpret_cast<const Out*>(src);
        out.assign(typed, typed + n);
        return true;
    }
    out.resize(n);
    Out* dst = out.data();
    switch (type) {
    case PropType::DoubleArray:
        if constexpr (std::is_same_v<Out, double>)
            std::memcpy(dst, src, n * 8);
        else
            convertReal<double>(src, n, dst);
        break;
    case PropType::FloatArray:
        if constexpr (std::is_same_v<Out, float>)
            std::memcpy(dst, src, n * 4);
        else
            convertReal<float>(src, n, dst);
        break;
    case PropType::Int32Array:
        if constexpr (std::is_same_v<Out, int32_t>)
            std::memcpy(dst, src, n * 4);
        else
            convertInt<int32_t>(src, n, dst);
        break;
    case PropType::Int64Array:
        if constexpr (std::is_same_v<Out, int64_t>)
            std::memcpy(dst, src, n * 8);
        else
            convertInt<int64_t>(src, n, dst);
        break;
    case PropType::BoolArray:
        for (size_t k = 0; k < n; ++k)
            dst[k] = Out(src[k] != 0 ? 1 : 0);
        break;
    default:
        out.clear();
        break;
    }
    return true;
}

const std::string& emptyString() {
    static const std::string s;
    return s;
}

} // namespace

Property Property::fromBool(bool v) {
    return PropertyAccess::makeBoolByte(v ? 1 : 0);
}

Property Property::fromInt16(int16_t v) {
    Property p;
    p.m_type = PropType::Int16;
    p.m_scalar.i = v;
    return p;
}

Property Property::fromInt32(int32_t v) {
    Property p;
    p.m_type = PropType::Int32;
    p.m_scalar.i = v;
    return p;
}

Property Property::fromInt64(int64_t v) {
    Property p;
    p.m_type = PropType::Int64;
    p.m_scalar.i = v;
    return p;
}

Property Property::fromFloat(float v) {
    Property p;
    p.m_type = PropType::Float;
    p.m_scalar.d = v;
    return p;
}

Property Property::fromDouble(double v) {
    Property p;
    p.m_type = PropType::Double;
    p.m_scalar.d = v;
    return p;
}

Property Property::fromString(std::string v) {
    Property p;
    p.m_type = PropType::String;
    p.m_string = std::move(v);
    return p;
}

Property Property::fromRaw(std::string bytes) {
    Property p;
    p.m_type = PropType::Raw;
    p.m_string = std::move(bytes);
    return p;
}

Property Property::fromBoolArray(std::vector<bool> v) {
    std::vector<char> bytes(v.size());
    for (size_t k = 0; k < v.size(); ++k)
        bytes[k] = v[k] ? 1 : 0;
    return PropertyAccess::makeOwnedArray(PropType::BoolArray, uint32_t(v.size()), std::move(bytes));
}

Property Property::fromInt32Array(std::vector<int32_t> v) {
    return PropertyAccess::makeOwnedArray(PropType::Int32Array, uint32_t(v.size()), toBytes(v));
}

Property Property::fromInt64Array(std::vector<int64_t> v) {
    return PropertyAccess::makeOwnedArray(PropType::Int64Array, uint32_t(v.size()), toBytes(v));
}

Property Property::fromFloatArray(std::vector<float> v) {
    return PropertyAccess::makeOwnedArray(PropType::FloatArray, uint32_t(v.size()), toBytes(v));
}

Property Property::fromDoubleArray(std::vector<double> v) {
    return PropertyAccess::makeOwnedArray(PropType::DoubleArray, uint32_t(v.size()), toBytes(v));
}

bool Property::isArray() const {
    return isArrayType(m_type);
}

bool Property::isNumber() const {
    switch (m_type) {
    case PropType::Bool:
    case PropType::Int16:
    case PropType::Int32:
    case PropType::Int64:
    case PropType::Float:
    case PropType::Double:
        return true;
    default:
        return false;
    }
}

int64_t Property::toInt() const {
    switch (m_type) {
    case PropType::Bool:
    case PropType::Int16:
    case PropType::Int32:
    case PropType::Int64:
        return m_scalar.i;
    case PropType::Float:
    case PropType::Double:
        return clampToInt<int64_t>(m_scalar.d);
    default:
        return 0;
    }
}

double Property::toDouble() const {
    switch (m_type) {
    case PropType::Bool:
    case PropType::Int16:
    case PropType::Int32:
    case PropType::Int64:
        return double(m_scalar.i);
    case PropType::Float:
    case PropType::Double:
        return m_scalar.d;
    default:
        return 0.0;
    }
}

bool Property::toBool() const {
    switch (m_type) {
    case PropType::Float:
    case PropType::Double:
        return m_scalar.d != 0.0;
    default:
        return isNumber() && m_scalar.i != 0;
    }
}

const std::string& Property::toString() const {
    return m_type == PropType::String || m_type == PropType::Raw ? m_string : emptyString();
}

size_t Property::arraySize() const {
    return m_array ? m_array->count : 0;
}

bool Property::toDoubleArray(std::vector<double>& out, Error* err) const {
    return readArray(m_type, m_array, out, err);
}
bool Property::toDoubleArrayPrefix(std::vector<double>& out, size_t count, Error* err) const {
    return readArray(m_type, m_array, out, err, count);
}
namespace {
template <typename T>
bool viewTyped(PropType want, PropType type, const std::shared_ptr<ArrayData>& a, ArrayRef<T>& out,
               size_t count, Error* err) {
    if (!a || type != want)
        return false;
    const size_t n = std::min<size_t>(count, a->count);
    const char* src = nullptr;
    if (!a->viewInPlace(n, src, err))
        return false;
    if (n != 0 && reinterpret_cast<uintptr_t>(src) % alignof(T) != 0)
        return false; // plain arrays sit anywhere in the file
    out = ArrayRef<T>(n != 0 ? reinterpret_cast<const T*>(src) : nullptr, n);
    return true;
}
} // namespace

bool Property::viewDoubles(ArrayRef<double>& out, size_t count, Error* err) const {
    return viewTyped(PropType::DoubleArray, m_type, m_array, out, count, err);
}
bool Property::viewInt32s(ArrayRef<int32_t>& out, size_t count, Error* err) const {
    return viewTyped(PropType::Int32Array, m_type, m_array, out, count, err);
}
bool Property::toFloatArray(std::vector<float>& out, Error* err) const {
    return readArray(m_type, m_array, out, err);
}
bool Property::toInt32Array(std::vector<int32_t>& out, Error* err) const {
    return readArray(m_type, m_array, out, err);
}
bool Property::toInt64Array(std::vector<int64_t>& out, Error* err) const {
    return readArray(m_type, m_array, out, err);
}

// ---------------------------------------------------------------------------------------------
// Node

// ---------------------------------------------------------------------------------------------
// Record storage

namespace {
// Before each record: the block it was carved from, or null for one of its own. Sixteen bytes,
// so that the record keeps the alignment that operator new gives.
struct alignas(16) NodeHeader {
    NodePool::Block* block;
};
constexpr size_t kNodeBlockBytes = size_t(32) << 10;
thread_local NodePool* t_nodePool = nullptr;

constexpr size_t roundUp16(size_t n) {
    return (n + 15) & ~size_t(15);
}
} // namespace

struct NodePool::Block {
    // While a pool fills it: kFilling less the frees so far (a record may go while its block is
    // still being filled). The pool then gives back kFilling less what it carved, which leaves
    // the count of what is still alive, so that carving takes no atomic step each.
    static constexpr size_t kFilling = size_t(1) << 40;
    std::atomic<size_t> live{kFilling};

    void release(size_t count = 1) {
        if (live.fetch_sub(count, std::memory_order_acq_rel) == count) {
            this->~Block();
            ::operator delete(static_cast<void*>(this));
        }
    }
};

NodePool::NodePool() {
    if (!t_nodePool)
        t_nodePool = this;
}

void NodePool::leaveBlock() {
    if (m_block)
        m_block->release(Block::kFilling - m_carved);
    m_block = nullptr;
    m_carved = 0;
}

NodePool::~NodePool() {
    if (t_nodePool == this)
        t_nodePool = nullptr;
    leaveBlock();
}

void* NodePool::allocate(size_t bytes) {
    const size_t need = sizeof(NodeHeader) + roundUp16(bytes);
    if (!m_block || size_t(m_end - m_next) < need) {
        if (need > kNodeBlockBytes - roundUp16(sizeof(Block)))
            return nullptr;
        void* raw = ::operator new(kNodeBlockBytes);
        Block* block = new (raw) Block;
        leaveBlock();
        m_block = block;
        m_next = static_cast<char*>(raw) + roundUp16(sizeof(Block));
        m_end = static_cast<char*>(raw) + kNodeBlockBytes;
    }
    auto* header = new (m_next) NodeHeader{m_block};
    m_next += need;
    ++m_carved;
    return header + 1;
}

namespace {
// Releases of carved records while a record is being destroyed, counted here and handed to
// their block in one step per run of the same block when the block changes and when the
// outermost record is gone: a tree goes in long runs from one block, and an atomic step for
// each record waited for every store before it.
struct DeferredReleases {
    NodePool::Block* block = nullptr;
    size_t count = 0;
    unsigned depth = 0; // records being destroyed on this thread, one inside the other
    void flush() {
        if (block)
            block->release(count);
        block = nullptr;
        count = 0;
    }
};
thread_local DeferredReleases t_deferred;
} // namespace

void* allocateRecordStorage(size_t bytes) {
    if (NodePool* pool = t_nodePool)
        if (void* p = pool->allocate(bytes))
            return p;
    auto* header = new (::operator new(sizeof(NodeHeader) + bytes)) NodeHeader{nullptr};
    return header + 1;
}

void freeRecordStorage(void* p) noexcept {
    if (!p)
        return;
    NodeHeader* header = static_cast<NodeHeader*>(p) - 1;
    NodePool::Block* block = header->block;
    if (!block) {
        ::operator delete(static_cast<void*>(header));
        return;
    }
    DeferredReleases& deferred = t_deferred;
    if (deferred.depth == 0) {
        block->release();
        return;
    }
    if (block != deferred.block) {
        deferred.flush();
        deferred.block = block;
    }
    ++deferred.count;
}

Node::~Node() {
    DeferredReleases& deferred = t_deferred;
    ++deferred.depth;
    // The lists go here, in the order the members would go, while the releases are deferred.
    ChildList().swap(children);
    PropertyList().swap(properties);
    if (--deferred.depth == 0)
        deferred.flush();
}

const Node* Node::child(std::string_view childName) const {
    for (const auto& c : children)
        if (c->name == childName)
            return c.get();
    return nullptr;
}

Node* Node::child(std::string_view childName) {
    for (auto& c : children)
        if (c->name == childName)
            return c.get();
    return nullptr;
}

std::vector<const Node*> Node::childrenNamed(std::string_view childName) const {
    std::vector<const Node*> out;
    for (const auto& c : children)
        if (c->name == childName)
            out.push_back(c.get());
    return out;
}

Node& Node::addChild(std::string childName) {
    children.push_back(std::make_unique<Node>(std::move(childName)));
    return *children.back();
}

// ---------------------------------------------------------------------------------------------
// Warnings

namespace {

std::mutex& warningLock() {
    static std::mutex m;
    return m;
}

WarningHandler& warningHandler() {
    static WarningHandler h = [](const Error& w) { std::cerr << "Warning: FBX: " << w.message << std::endl; };
    return h;
}

void warn(const Error& w) {
    WarningHandler h;
    {
        std::lock_guard<std::mutex> lock(warningLock());
        h = warningHandler();
    }
    if (h)
        h(w);
}

} // namespace

WarningHandler setWarningHandler(WarningHandler handler) {
    std::lock_guard<std::mutex> lock(warningLock());
    std::swap(warningHandler(), handler);
    return handler;
}

// ---------------------------------------------------------------------------------------------
// Document

Document::Document() = default;
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void Document::setArrayBudget(uint64_t bytes) {
    m_budgetLimit = bytes;
    if (m_budget)
        m_budget->setLimit(bytes);
}

uint64_t Document::arrayBudget() const {
    return m_budgetLimit;
}

uint64_t Document::arrayBytesInUse() const {
    return m_budget ? m_budget->used() : 0;
}

Error Document::arrayError() const {
    return m_budget ? m_budget->firstError() : Error{};
}

namespace {
// The compressed arrays of a tree not inflated yet, largest first, so that no thread is left
// with a big one at the end.
void sortLargestFirst(std::vector<std::shared_ptr<const ArrayData>>& arrays) {
    std::sort(arrays.begin(), arrays.end(),
              [](const auto& a, const auto& b) { return a->encodedSize > b->encodedSize; });
}

std::vector<std::shared_ptr<const ArrayData>> pendingArrays(const Node& root) {
    std::vector<std::shared_ptr<const ArrayData>> pending;
    std::vector<const Node*> stack{&root};
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        for (const Property& p : n->properties)
            if (const ArrayData* a = PropertyAccess::array(p); a && a->encoding != 0 && !a->ready())
                pending.push_back(PropertyAccess::sharedArray(p));
        for (const auto& c : n->children)
            stack.push_back(c.get());
    }
    sortLargestFirst(pending);
    return pending;
}
} // namespace

namespace {
// Threads that inflate arrays, kept between reads: starting threads for every read costs more
// than a small file's inflation. They start when first needed, at most one per core but one, so
// that the reading thread, which waits for them, never has to share a core with them; they are
// joined when the program exits.
//
// Each idle thread sleeps on a wake slot of its own, and is woken by name. One condition variable
// shared by all of them made the waking thread itself sleep now and then: signalling it again
// before an earlier woken thread had run waits until that one has left it, which is about as long
// as the wake-up itself (tens of microseconds on a busy machine), on the reading thread.
class InflateWorkers {
public:
    static InflateWorkers& instance() {
        static InflateWorkers workers;
        return workers;
    }

    // Queues jobs copies of job; false when no thread could run them (the caller does the work).
    bool run(const std::function<void()>& job, size_t jobs) {
        std::vector<Slot*> wake;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_quit)
                return false;
            const size_t need = std::min(threadLimit(), m_busy() + m_queue.size() + jobs);
            while (m_threads.size() < need) {
                try {
                    m_slots.push_back(std::make_unique<Slot>());
                    Slot* slot = m_slots.back().get();
                    m_threads.emplace_back([this, slot] { loop(*slot); });
                } catch (const std::exception&) {
                    m_slots.resize(m_threads.size());
                    break;
                }
            }
            if (m_threads.empty())
                return false;
            for (size_t k = 0; k < jobs; ++k)
                m_queue.push_back(job);
            // One idle thread woken per job, none when all are busy (they come back to the
            // queue): waking every thread for each array only to have most of them sleep again
            // was a fair part of a small file's read. A thread taken off the idle list here is
            // woken once; the next job finds it busy.
            const size_t n = std::min(jobs, m_idle.size());
            wake.assign(m_idle.end() - std::ptrdiff_t(n), m_idle.end());
            m_idle.resize(m_idle.size() - n);
        }
        // Woken after the queue's lock is let go: a thread woken while it is held would only
        // sleep again on the lock.
        for (Slot* slot : wake)
            slot->wake();
        return true;
    }

    // One core is the reading thread's; a single core still gets a thread. The cores are those
    // the caller may run on (a system call, no file read, so asked each time): the program may be
    // given fewer than the machine has.
    static size_t threadLimit() { return std::max(2u, bw::coreCountOfThisThread()) - 1; }

    size_t started() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_threads.size();
    }

    ~InflateWorkers() {
        std::vector<Slot*> wake;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_quit = true;
            wake.swap(m_idle);
        }
        for (Slot* slot : wake)
            slot->wake();
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    // Where one idle thread sleeps until it is woken.
    struct Slot {
        std::mutex lock;
        std::condition_variable cv;
        bool woken = false;

        void wake() {
            {
                std::lock_guard<std::mutex> l(lock);
                woken = true;
            }
            cv.notify_one();
        }
        void sleep() {
            std::unique_lock<std::mutex> l(lock);
            cv.wait(l, [this] { return woken; });
            woken = false;
        }
    };

    // Threads not listed idle: running a job, or started and about to look at the queue.
    size_t m_busy() const { return m_threads.size() - m_idle.size(); }

    // Runs on a worker thread.
    void loop(Slot& slot) {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            if (!m_queue.empty()) {
                std::function<void()> job = std::move(m_queue.front());
                m_queue.pop_front();
                lock.unlock();
                job();
                lock.lock();
                continue;
            }
            if (m_quit)
                return;
            // Listed idle under the queue's lock, then asleep: a wake that comes between the two
            // is kept in the slot, so none is lost.
            m_idle.push_back(&slot);
            lock.unlock();
            slot.sleep();
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    std::vector<std::unique_ptr<Slot>> m_slots; // one per thread, kept until the threads are joined
    std::vector<Slot*> m_idle;                  // asleep (or about to be), each listed once
    bool m_quit = false;
};
} // namespace

// Shared by the inflating threads; each takes the next array until none is left or stop is set.
struct ArrayInflation::Work {
    std::vector<std::shared_ptr<const ArrayData>> arrays;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> ok{true};
    bool ahead = false;               // inflateAhead (errors left to readers) rather than decode
    uint64_t aheadLimit = UINT64_MAX; // inflated bytes the threads may take ahead of the readers
    std::atomic<uint64_t> aheadBytes{0};
    // Jobs queued on the workers that have not finished.
    std::mutex doneLock;
    std::condition_variable doneWake;
    std::atomic<size_t> running{0}; // changed under doneLock
    bool waiting = false;           // someone sleeps in wait(): only then is the last job's end signalled

    void finished() {
        std::lock_guard<std::mutex> lock(doneLock);
        if (--running == 0 && waiting)
            doneWake.notify_all();
    }
    void wait() {
        // Awake a short while first: the jobs left are mostly about to end.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        for (unsigned k = 1; running.load() != 0; ++k) {
            if (k % 64 == 0 && std::chrono::steady_clock::now() > until)
                break;
            pause();
        }
        std::unique_lock<std::mutex> lock(doneLock);
        if (running == 0)
            return;
        waiting = true;
        doneWake.wait(lock, [this] { return running == 0; });
    }

    void run() {
        for (size_t k; !stop.load(std::memory_order_relaxed) && (k = next.fetch_add(1)) < arrays.size();) {
            const ArrayData& a = *arrays[k];
            if (!ahead) {
                if (!a.decode(nullptr))
                    ok = false;
                continue;
            }
            const uint64_t bytes = a.byteSize();
            uint64_t used = aheadBytes.load();
            bool fits;
            while ((fits = bytes <= aheadLimit && used <= aheadLimit - bytes) &&
                   !aheadBytes.compare_exchange_weak(used, used + bytes)) {
            }
            if (fits) // else smaller ones later in the list may still fit
                a.inflateAhead();
        }
    }
};

ArrayInflation::ArrayInflation() = default;

ArrayInflation::~ArrayInflation() {
    if (m_work)
        m_work->stop = true;
    join();
}

bool ArrayInflation::join() {
    if (!m_work)
        return true;
    m_work->wait();
    return m_work->ok;
}

bool ArrayInflation::start(std::shared_ptr<Work> work, unsigned threads) {
    m_work = std::move(work);
    // More jobs than the pool may run at once would only take turns on its threads.
    const size_t wanted = std::min({size_t(threads), m_work->arrays.size(), InflateWorkers::threadLimit()});
    if (wanted == 0)
        return false;
    m_work->running = wanted;
    std::function<void()> job = [w = m_work] {
        w->run();
        w->finished();
    };
    if (InflateWorkers::instance().run(job, wanted))
        return true;
    m_work->running = 0; // no thread: the readers inflate what they need
    return false;
}

size_t inflatingThreads() {
    return InflateWorkers::instance().started();
}

bool Document::decodeAll(unsigned threads) {
    auto work = std::make_shared<ArrayInflation::Work>();
    work->arrays = pendingArrays(m_root);
    ArrayInflation helpers;
    helpers.start(work, threads > 1 ? threads - 1 : 0);
    work->run();
    return helpers.join();
}

std::unique_ptr<ArrayInflation> Document::inflateAhead(unsigned threads, uint64_t bytesPerThread,
                                                       uint64_t limit) const {
    auto work = std::make_shared<ArrayInflation::Work>();
    for (const std::weak_ptr<const ArrayData>& held : m_compressed)
        if (std::shared_ptr<const ArrayData> a = held.lock(); a && !a->ready())
            work->arrays.push_back(std::move(a));
    sortLargestFirst(work->arrays);
    work->ahead = true;
    work->aheadLimit = limit;
    uint64_t total = 0;
    for (const auto& a : work->arrays)
        total += a->byteSize();
    const uint64_t byBytes =
        bytesPerThread ? total / bytesPerThread + (total % bytesPerThread != 0 ? 1 : 0) : threads;
    auto inflation = std::make_unique<ArrayInflation>();
    inflation->start(std::move(work), unsigned(std::min<uint64_t>(threads, byBytes)));
    return inflation;
}

bool Document::readFile(const std::string& path, Error& err) {
    err = Error{};
    // Straight into the buffer with the system's calls: a stream would first ask for its own
    // buffer, seek twice for the size and stat the path once more.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err.message = "cannot open " + path;
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        err.message = "cannot read " + path;
        return false;
    }
    const size_t size = size_t(info.st_size);
    // Not zeroed first: the read fills it, or the file is not read.
    std::shared_ptr<char[]> bytes(new (std::nothrow) char[size + 1]);
    if (!bytes) {
        err.message = "cannot read " + path + ": out of memory";
        return false;
    }
    for (size_t got = 0; got < size;) {
        const ssize_t n = ::read(fd, bytes.get() + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) { // an error, or the file shrank meanwhile
            err.message = "cannot read " + path;
            return false;
        }
        got += size_t(n);
    }
    return readShared(std::shared_ptr<const char>(bytes, bytes.get()), size, err);
}

bool Document::readMemory(const char* data, size_t size, Error& err) {
    return readMemory(std::vector<char>(data, data + size), err);
}

bool Document::readMemory(std::vector<char> bytes, Error& err) {
    auto owner = std::make_shared<const std::vector<char>>(std::move(bytes));
    return readShared(std::shared_ptr<const char>(owner, owner->data()), owner->size(), err);
}

bool Document::readShared(std::shared_ptr<const char> buffer, size_t size, Error& err) {
    err = Error{};
    // A fresh budget, so that a failed read leaves the arrays read before on theirs.
    auto budget = std::make_shared<ArrayBudget>(m_budgetLimit);
    Node root;
    uint32_t version = 0;
    Format format;
    bool ok;
    std::vector<Error> warnings;
    std::vector<std::weak_ptr<const ArrayData>> compressed;
    // Destroyed (stopped and waited for) when the read fails; arrays of a failed read are never
    // read, so what those threads still do is only wasted.
    std::vector<std::unique_ptr<ArrayInflation>> early;
    if (FbxBinaryReader::looksBinary(buffer.get(), size)) {
        format = Format::Binary;
        FbxBinaryReader reader(buffer, size, budget);
        uint64_t underWay = 0; // on this thread only
        if (m_earlyLimit)
            reader.onCompressedArray([&](const std::shared_ptr<const ArrayData>& a) {
                const uint64_t bytes = a->byteSize();
                if (bytes < m_earlyMinBytes || bytes > m_earlyLimit - underWay)
                    return false;
                underWay += bytes;
                // Handing over without a data race: the array is complete before this, and the
                // worker takes it through the pool's locked queue (all writes above happen
                // before its read). The parse goes on without touching it again; it holds its
                // own reference, so the property moving with its record's list does not matter.
                // Its one mutable part, the inflated bytes and result, is written under its
                // decoding lock and published by the release store of its state, which readers
                // load with acquire; a reader that gets there first inflates it and the worker,
                // finding the lock held or the state settled, passes it over.
                auto work = std::make_shared<ArrayInflation::Work>();
                work->arrays.push_back(a);
                work->ahead = true;
                early.push_back(std::make_unique<ArrayInflation>());
                // Taken: inflating ahead later passes it over, rather than counting it again
                // among the bytes that it wakes threads for.
                return early.back()->start(std::move(work), 1);
            });
        ok = reader.read(root, version, err);
        warnings = reader.warnings();
        compressed = std::move(reader.compressedArrays());
    } else {
        format = Format::Ascii;
        FbxAsciiReader reader(buffer.get(), size);
        ok = reader.read(root, version, err);
    }
    if (!ok)
        return false;
    m_root = std::move(root);
    m_version = version;
    m_format = format;
    m_buffer = format == Format::Binary ? std::move(buffer) : nullptr;
    m_budget = std::move(budget);
    m_warnings = std::move(warnings);
    m_compressed = std::move(compressed);
    m_early = std::move(early);
    for (const Error& w : m_warnings)
        warn(w);
    return true;
}

bool Document::writeMemory(std::vector<char>& out, Format format, Error& err, uint32_t version,
                           const WriteGiveUp& giveUp) const {
    err = Error{};
    out.clear();
    if (format == Format::Binary) {
        FbxBinaryWriter writer(version, giveUp);
        return writer.write(m_root, out, err);
    }
    FbxAsciiWriter writer(version, giveUp);
    return writer.write(m_root, out, err);
}

bool Document::writeFile(const std::string& path, Format format, Error& err, uint32_t version) const {
    std::vector<char> bytes;
    if (!writeMemory(bytes, format, err, version))
        return false;
    ReplacingFile out(path);
    if (!out.open()) {
        err.message = "cannot create " + path + ": " + std::strerror(out.error());
        err.systemError = out.error();
        return false;
    }
    if (!out.write(bytes.data(), bytes.size()) || !out.commit()) {
        err.message = "cannot write " + path + ": " + std::strerror(out.error());
        err.systemError = out.error();
        return false;
    }
    return true;
}

} // namespace fbx
