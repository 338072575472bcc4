// The libusb-1.0 calls the device library makes, answered by the simulated bus. Signatures are
// those of the public libusb header so the same production code links against either library.

#include "SimulatedUsb.h"
#include "VirtualSuit.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <list>

// Stands in for the libusb calls the device library uses, on an in-process bus kept in
// SimulatedUsb::State under one mutex. Each libusb_device wraps a SimulatedDevice and counts the
// host's references. Plugging keeps a device alive through its pluggedIn flag, not through a
// reference. Device lists, open handles and queued hotplug events each take a reference, and unref
// frees a device only once it is both unreferenced and unplugged. plug and unplug queue one event
// per initialised context that has a matching callback. libusb_handle_events_timeout_completed
// waits on that context's condition variable, drains the queue and runs the callbacks outside the
// lock. Test hooks change what init, capability checks and time-outs return, and the counters show
// handles or references the host never released.
struct libusb_device {
    std::shared_ptr<SimulatedDevice> device;
    int refs = 0; // references of the host; the bus holds one more while the device is plugged
    bool pluggedIn = false;
};

struct libusb_device_handle {
    libusb_device* device = nullptr;
    bool claimed = false;
};

struct libusb_context {
    struct Callback {
        libusb_hotplug_callback_handle handle;
        int events;
        int vendor;
        int product;
        libusb_hotplug_callback_fn fn;
        void* userData;
    };
    struct Event {
        libusb_device* device;
        libusb_hotplug_event event;
    };
    // Count of libusb_init calls not yet matched by libusb_exit; hotplug events are queued only
    // while this is positive.
    int inits = 0;
    std::list<Callback> callbacks;
    // Each queued event holds one device reference. It is released after its callbacks run, on the
    // context's last exit, or by reset.
    std::deque<Event> events;
    // Set by libusb_interrupt_event_handler to end one wait early; the event handler clears it
    // after waking.
    bool interrupted = false;
    std::condition_variable wake;
};

// Every field is read and written under `mutex`, including the per-context queues and callback
// lists.
struct SimulatedUsb::State {
    mutable std::mutex mutex;
    libusb_context defaultContext;
    std::list<libusb_context*> contexts; // contexts of their own, plus the default one
    std::vector<libusb_device*> plugged; // in plug order
    // Also keeps unplugged devices the host still references, so deviceReferenceCount can report
    // references held after unplug.
    std::vector<libusb_device*> allDevices;
    bool initFails = false;
    bool hotplug = true;
    double timeoutScale = 1.0;
    // Handles opened minus handles closed; nonzero after a test means a handle was leaked.
    int handles = 0;
    // Callback ids come from one counter across all contexts, starting at 1, so an id is unique
    // bus-wide.
    int nextCallback = 1;
    // Addresses run from 1 to 127 and then wrap back to 1.
    uint8_t nextAddress = 1;

    // Called with `mutex` held.
    void unref(libusb_device* dev) {
        // A device is freed only when the last reference goes and it is no longer plugged.
        // Example: a plugged device at 0 refs goes to 1 in a device list and back to 0 when the
        // list is freed, but it survives because pluggedIn is still true.
        if (--dev->refs == 0 && !dev->pluggedIn) {
            allDevices.erase(std::remove(allDevices.begin(), allDevices.end(), dev), allDevices.end());
            delete dev;
        }
    }
    // Queues at most one event per context, however many callbacks match. The match is only a
    // filter: the callbacks are matched again when the event is handled, because they may change
    // in between.
    void queueHotplug(libusb_device* dev, libusb_hotplug_event event) {
        for (libusb_context* ctx : contexts) {
            if (ctx->inits <= 0)
                continue;
            bool wanted = false;
            for (const auto& cb : ctx->callbacks)
                wanted = wanted ||
                         ((cb.events & event) &&
                          (cb.vendor == LIBUSB_HOTPLUG_MATCH_ANY || cb.vendor == dev->device->vendorId()) &&
                          (cb.product == LIBUSB_HOTPLUG_MATCH_ANY || cb.product == dev->device->productId()));
            if (!wanted)
                continue;
            // The event's own reference keeps the device valid until the handler has run the
            // callbacks, even if the host has already dropped its references.
            ++dev->refs;
            ctx->events.push_back({dev, event});
            ctx->wake.notify_all();
        }
    }
    // A null context means the default context, as in libusb.
    libusb_context* context(libusb_context* ctx) { return ctx ? ctx : &defaultContext; }
};

SimulatedUsb::SimulatedUsb() : state_(new State) {
    // The default context is always in the list; libusb_exit clears it but never removes or
    // deletes it.
    state_->contexts.push_back(&state_->defaultContext);
}

SimulatedUsb& SimulatedUsb::instance() {
    // Never destroyed: host threads may still call in while static destructors run.
    static SimulatedUsb* bus = new SimulatedUsb;
    return *bus;
}

// Plugging the same SimulatedDevice twice is ignored. Each new plug takes the next address, so
// after address 127 nextAddress becomes 128 and is reset to 1.
void SimulatedUsb::plug(const std::shared_ptr<SimulatedDevice>& device) {
    libusb_device* dev = nullptr;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (libusb_device* d : state_->plugged)
            if (d->device == device)
                return;
        dev = new libusb_device;
        dev->device = device;
        dev->pluggedIn = true;
        state_->plugged.push_back(dev);
        state_->allDevices.push_back(dev);
        uint8_t address = state_->nextAddress++;
        if (state_->nextAddress > 127)
            state_->nextAddress = 1;
        device->setAttached(true, address);
        state_->queueHotplug(dev, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    }
}

void SimulatedUsb::unplug(const std::shared_ptr<SimulatedDevice>& device) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = std::find_if(state_->plugged.begin(), state_->plugged.end(),
                           [&](libusb_device* d) { return d->device == device; });
    if (it == state_->plugged.end())
        return;
    libusb_device* dev = *it;
    state_->plugged.erase(it);
    device->setAttached(false, 0);
    ++dev->refs; // held across the event queueing
    // Cleared before queueing so the unref below can free the device when no context wanted the
    // event and the host holds no references.
    dev->pluggedIn = false;
    state_->queueHotplug(dev, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
    state_->unref(dev);
}

void SimulatedUsb::unplugAll() {
    // Iterates a snapshot, because each unplug erases from `plugged` and takes the lock itself.
    for (const auto& device : pluggedDevices())
        unplug(device);
}

std::vector<std::shared_ptr<SimulatedDevice>> SimulatedUsb::pluggedDevices() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<std::shared_ptr<SimulatedDevice>> devices;
    for (libusb_device* d : state_->plugged)
        devices.push_back(d->device);
    return devices;
}

void SimulatedUsb::setInitFails(bool fails) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->initFails = fails;
}

void SimulatedUsb::setHotplugCapability(bool available) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->hotplug = available;
}

void SimulatedUsb::setTimeoutScale(double scale) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->timeoutScale = scale;
}

// A zero time-out means "wait forever" in libusb and becomes 24 hours here. Otherwise the result
// is scaled; for example 1000 ms at scale 0.5 gives 500000 µs.
std::chrono::steady_clock::duration SimulatedUsb::scaledTimeout(unsigned timeoutMs) const {
    double scale;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        scale = state_->timeoutScale;
    }
    if (timeoutMs == 0) // libusb: no time-out
        return std::chrono::hours(24);
    return std::chrono::microseconds(int64_t(double(timeoutMs) * 1000.0 * scale));
}

int SimulatedUsb::openHandleCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->handles;
}

// Sums references over every device still allocated, unplugged ones included. It reads 0 once the
// host has released everything and no hotplug events are pending.
int SimulatedUsb::deviceReferenceCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    int refs = 0;
    for (libusb_device* d : state_->allDevices)
        refs += d->refs;
    return refs;
}

int SimulatedUsb::initCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    int inits = 0;
    for (libusb_context* ctx : state_->contexts)
        inits += ctx->inits;
    return inits;
}

int SimulatedUsb::hotplugCallbackCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    int count = 0;
    for (libusb_context* ctx : state_->contexts)
        count += int(ctx->callbacks.size());
    return count;
}

// Unplugs first without holding the lock, because unplugAll locks once per device. It then drops
// queued events and releases their references. Registered callbacks and init counts are left as
// they are.
void SimulatedUsb::reset() {
    unplugAll();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->initFails = false;
    state_->hotplug = true;
    state_->timeoutScale = 1.0;
    for (libusb_context* ctx : state_->contexts) {
        for (auto& e : ctx->events)
            state_->unref(e.device);
        ctx->events.clear();
    }
}

namespace {
SimulatedUsb::State& bus() {
    return SimulatedUsb::instance().state();
}
} // namespace

extern "C" {

// A failing init returns before any count changes, so the caller must not call libusb_exit for it.
// A null ctx counts another use of the default context; otherwise a new context starts at one
// init.
int LIBUSB_CALL libusb_init(libusb_context** ctx) {
    VirtualSuit::setUpOnce();
    SimulatedUsb::State& s = bus();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.initFails)
        return LIBUSB_ERROR_OTHER;
    if (!ctx) {
        ++s.defaultContext.inits;
        return LIBUSB_SUCCESS;
    }
    auto* c = new libusb_context;
    c->inits = 1;
    s.contexts.push_back(c);
    *ctx = c;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context* ctx) {
    SimulatedUsb::State& s = bus();
    std::lock_guard<std::mutex> lock(s.mutex);
    libusb_context* c = s.context(ctx);
    // Only the last exit tears the context down: at 2 inits the first exit just decrements to 1.
    // An exit at 0 inits also falls through and clears the context again.
    if (c->inits > 0 && --c->inits > 0)
        return;
    for (auto& e : c->events)
        s.unref(e.device);
    c->events.clear();
    c->callbacks.clear();
    if (c != &s.defaultContext) {
        s.contexts.remove(c);
        delete c;
    }
}

// Debug level and options are accepted and ignored.
void LIBUSB_CALL libusb_set_debug(libusb_context*, int) {}

int LIBUSB_CALL libusb_set_option(libusb_context*, enum libusb_option, ...) {
    return LIBUSB_SUCCESS;
}

// Reports only capability querying itself and hotplug, the latter as set by setHotplugCapability.
int LIBUSB_CALL libusb_has_capability(uint32_t capability) {
    SimulatedUsb::State& s = bus();
    std::lock_guard<std::mutex> lock(s.mutex);
    switch (capability) {
    case LIBUSB_CAP_HAS_CAPABILITY:
        return 1;
    case LIBUSB_CAP_HAS_HOTPLUG:
        return s.hotplug ? 1 : 0;
    default:
        return 0;
    }
}

// Codes not listed here, including any unknown value, get the OTHER name.
const char* LIBUSB_CALL libusb_error_name(int code) {
    switch (code) {
    case LIBUSB_SUCCESS:
        return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO:
        return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM:
        return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS:
        return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE:
        return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND:
        return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY:
        return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT:
        return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW:
        return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE:
        return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED:
        return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM:
        return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return "LIBUSB_ERROR_NOT_SUPPORTED";
    default:
        return "LIBUSB_ERROR_OTHER";
    }
}

const char* LIBUSB_CALL libusb_strerror(int code) {
    switch (code) {
    case LIBUSB_SUCCESS:
        return "Success";
    case LIBUSB_ERROR_IO:
        return "Input/Output Error";
    case LIBUSB_ERROR_INVALID_PARAM:
        return "Invalid parameter";
    case LIBUSB_ERROR_ACCESS:
        return "Access denied (insufficient permissions)";
    case LIBUSB_ERROR_NO_DEVICE:
        return "No such device (it may have been disconnected)";
    case LIBUSB_ERROR_NOT_FOUND:
        return "Entity not found";
    case LIBUSB_ERROR_BUSY:
        return "Resource busy";
    case LIBUSB_ERROR_TIMEOUT:
        return "Operation timed out";
    case LIBUSB_ERROR_OVERFLOW:
        return "Overflow";
    case LIBUSB_ERROR_PIPE:
        return "Pipe error";
    case LIBUSB_ERROR_INTERRUPTED:
        return "System call interrupted (perhaps due to signal)";
    case LIBUSB_ERROR_NO_MEM:
        return "Insufficient memory";
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return "Operation not supported or unimplemented on this platform";
    default:
        return "Other error";
    }
}

// Ignores the context: every context sees the same bus. The array is null-terminated, and each
// listed device gets a reference that libusb_free_device_list releases.
ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list) {
    SimulatedUsb::State& s = bus();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto** devices = new libusb_device*[s.plugged.size() + 1];
    size_t n = 0;
    for (libusb_device* d : s.plugged) {
        ++d->refs;
        devices[n++] = d;
    }
    devices[n] = nullptr;
    *list = devices;
    return ssize_t(n);
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unrefDevices) {
    if (!list)
        return;
    if (unrefDevices) {
        SimulatedUsb::State& s = bus();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Walks to the null terminator written by libusb_get_device_list.
        for (libusb_device** d = list; *d; ++d)
            s.unref(*d);
    }
    delete[] list;
}

// Adds one host reference, which libusb_unref_device or libusb_close must release.
libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev) {
    SimulatedUsb::State& s = bus();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++dev->refs;
    return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device* dev) {
    if (!dev)
        return;
    SimulatedUsb::State& s = bus();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.unref(dev);
}

// Every field is fixed except the vendor and product ids, which come from the simulated device.
int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc) {
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->bcdUSB = 0x0200;
    desc->bMaxPacketSize0 = 64;
    desc->idVendor = dev->device->vendorId();
    desc->idProduct = dev->device->productId();
    desc->bcdDevice = 0x0100;
    desc->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* dev) {
    return dev->device->bus();
}

uint8_t LIBUSB_CALL libusb_get_port_number(libusb_device* dev) {
    return dev->device->port();
}

// If the buffer is shorter than the path, returns OVERFLOW and copies nothing; otherwise returns
// the path length.
int LIBUSB_CALL libusb_get_port_numbers(libusb_device* dev, uint8_t* ports, int length) {
    const std::vector<uint8_t>& path = dev->device->portPath();
    if (length < int(path.size()))
        return LIBUSB_ERROR_OVERFLOW;
    std::copy(path.begin(), path.end(), ports);
    return int(path.size());
}

uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* dev) {
    return dev->device->address();
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* handle) {
    return handle->device;
}

// Fails before taking the bus lock if the device is gone or its scripted openError is nonzero. The
// handle owns one device reference, which libusb_close releases.
int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** handle) {
    if (!dev->device->attached())
        return LIBUSB_ERROR_NO_DEVICE;
    if (const int error = dev->device->openError())
        return error;
    SimulatedUsb::State& s = bus();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto* h = new libusb_device_handle;
    h->device = dev;
    ++dev->refs;
    ++s.handles;
    *handle = h;
    return LIBUSB_SUCCESS;
}

// Opens the first device whose ids match. Freeing the list with unref leaves only the handle's own
// reference.
libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context* ctx, uint16_t vendor,
                                                                  uint16_t product) {
    libusb_device** list = nullptr;
    if (libusb_get_device_list(ctx, &list) < 0)
        return nullptr;
    libusb_device_handle* handle = nullptr;
    for (libusb_device** d = list; *d; ++d) {
        if ((*d)->device->vendorId() == vendor && (*d)->device->productId() == product) {
            if (libusb_open(*d, &handle) != LIBUSB_SUCCESS)
                handle = nullptr;
            break;
        }
    }
    libusb_free_device_list(list, 1);
    return handle;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* handle) {
    if (!handle)
        return;
    SimulatedUsb::State& s = bus();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Closing a null handle returns above, so this count only falls for real handles.
    --s.handles;
    s.unref(handle->device);
    delete handle;
}

// Only interface 0 exists. A claim is refused once the device is unplugged or while its claimError
// is set.
int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interface) {
    if (interface != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    if (!handle->device->device->attached())
        return LIBUSB_ERROR_NO_DEVICE;
    if (const int error = handle->device->device->claimError())
        return error;
    handle->claimed = true;
    return LIBUSB_SUCCESS;
}

// Releasing an interface that was never claimed returns NOT_FOUND.
int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int interface) {
    if (interface != 0 || !handle->claimed)
        return LIBUSB_ERROR_NOT_FOUND;
    handle->claimed = false;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                     unsigned char* data, int length, int* transferred,
                                     unsigned int timeout) {
    // Zeroed first so the caller sees 0 bytes on every early error.
    if (transferred)
        *transferred = 0;
    if (!handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    return handle->device->device->transfer(endpoint, data, length, transferred, timeout);
}

// The flags and device-class arguments are ignored, so registering never raises arrival events for
// devices already plugged. The call fails when hotplug is switched off, or when no callback or
// neither event is given.
int LIBUSB_CALL libusb_hotplug_register_callback(libusb_context* ctx, int events, int, int vendor,
                                                 int product, int, libusb_hotplug_callback_fn fn,
                                                 void* userData, libusb_hotplug_callback_handle* handle) {
    SimulatedUsb::State& s = bus();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.hotplug)
        return LIBUSB_ERROR_NOT_SUPPORTED;
    if (!fn || !(events & (LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT)))
        return LIBUSB_ERROR_INVALID_PARAM;
    libusb_context* c = s.context(ctx);
    const int id = s.nextCallback++;
    c->callbacks.push_back({id, events, vendor, product, fn, userData});
    if (handle)
        *handle = id;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_hotplug_deregister_callback(libusb_context* ctx,
                                                    libusb_hotplug_callback_handle handle) {
    SimulatedUsb::State& s = bus();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An unknown handle matches nothing and is a no-op.
    s.context(ctx)->callbacks.remove_if(
        [&](const libusb_context::Callback& cb) { return cb.handle == handle; });
}

void LIBUSB_CALL libusb_interrupt_event_handler(libusb_context* ctx) {
    SimulatedUsb::State& s = bus();
    std::lock_guard<std::mutex> lock(s.mutex);
    libusb_context* c = s.context(ctx);
    c->interrupted = true;
    c->wake.notify_all();
}

int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv,
                                                       int* completed) {
    SimulatedUsb::State& s = bus();
    std::deque<libusb_context::Event> events;
    libusb_context* c;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        c = s.context(ctx);
        // With no timeval the wait is 24 hours.
        const auto wait = tv ? std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec)
                             : std::chrono::microseconds(std::chrono::hours(24));
        c->wake.wait_for(lock, wait,
                         [&] { return !c->events.empty() || c->interrupted || (completed && *completed); });
        c->interrupted = false;
        // Swapping the queue out means events queued while the callbacks run wait for the next
        // call.
        events.swap(c->events);
    }
    // Callbacks run without the bus lock, in the thread that handles events, as with libusb.
    for (const auto& e : events) {
        std::vector<libusb_context::Callback> matching;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            // Callbacks are matched again for each event, so one deregistered by an earlier event
            // is skipped.
            for (const auto& cb : c->callbacks)
                if ((cb.events & e.event) &&
                    (cb.vendor == LIBUSB_HOTPLUG_MATCH_ANY || cb.vendor == e.device->device->vendorId()) &&
                    (cb.product == LIBUSB_HOTPLUG_MATCH_ANY || cb.product == e.device->device->productId()))
                    matching.push_back(cb);
        }
        for (const auto& cb : matching)
            if (cb.fn(c == &s.defaultContext ? nullptr : c, e.device, e.event, cb.userData))
                libusb_hotplug_deregister_callback(c == &s.defaultContext ? nullptr : c, cb.handle);
        std::lock_guard<std::mutex> lock(s.mutex);
        // Releases the reference queueHotplug took for this event.
        s.unref(e.device);
    }
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) {
    return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

} // extern "C"
