#pragma once
// The registry's entries for components of the layers above the registry (view/GlobalObjectManage.h):
// each is stored under a tag, untyped, and the header of the component's class gives the tag its
// type, so code that sees the class reads and writes the entry as that class's pointer while the
// registry itself never names a class above it. The pointer read back is the very one written (no
// cast to another class happens), so the entry is as typed as a plain pointer field.

#include <cstddef>
#include <type_traits>

// Specialised beside each component's class: using type = <the class>.
template <class Tag> struct RegistryEntryType;

template <class Tag> class RegistryEntry {
public:
    template <class T = Tag> using Type = typename RegistryEntryType<T>::type;

    template <class T = Tag> Type<T>* get() const { return static_cast<Type<T>*>(pointer); }
    template <class T = Tag> Type<T>* operator->() const { return get<T>(); }
    // Read as the component's pointer or one of its bases'.
    template <class T, class E = Tag, class = std::enable_if_t<std::is_convertible_v<Type<E>*, T*>>>
    operator T*() const {
        return get();
    }
    template <class T, class E = Tag, class = std::enable_if_t<std::is_same_v<std::remove_cv_t<T>, Type<E>>>>
    RegistryEntry& operator=(T* component) {
        pointer = const_cast<Type<E>*>(component);
        return *this;
    }
    RegistryEntry& operator=(std::nullptr_t) {
        pointer = nullptr;
        return *this;
    }
    explicit operator bool() const { return pointer != nullptr; }

    friend bool operator==(const RegistryEntry& entry, std::nullptr_t) { return entry.pointer == nullptr; }
    friend bool operator!=(const RegistryEntry& entry, std::nullptr_t) { return entry.pointer != nullptr; }
    template <class T> friend bool operator==(const RegistryEntry& entry, T* component) {
        return entry.get() == component;
    }
    template <class T> friend bool operator==(T* component, const RegistryEntry& entry) {
        return entry.get() == component;
    }
    template <class T> friend bool operator!=(const RegistryEntry& entry, T* component) {
        return entry.get() != component;
    }

private:
    void* pointer = nullptr;
};

// The tags of the entries above the registry, by entry.
struct MainWindowEntry;          // the shell's main window
struct TimeLineDockEntry;        // the takes' time-line dock
struct ActorListDockEntry;       // the shell's actor list
struct UdpSocketEntry;           // the shell's UDP object
struct RecordToRawEntry;         // the takes' take-file writer
struct RecordManageEntry;        // the takes' record manager
struct ActorOperationsDockEntry; // the shell's actor operations dock
struct AnimationReplayEntry;     // the takes' replay worker
struct ExportDriverEntry;        // the takes' export worker
struct UsbDeviceEntry;           // the device library's exported object

// The device library's exported class is below the registry's readers but not below the registry;
// the motion core may name it.
class tvusb;
template <> struct RegistryEntryType<UsbDeviceEntry> { using type = tvusb; };
