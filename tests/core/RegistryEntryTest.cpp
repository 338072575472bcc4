#include "RegistryEntries.h"

#include <gtest/gtest.h>
#include <type_traits>

namespace {

struct Other {
    virtual ~Other() = default;
    int other = 3;
};
struct Base {
    virtual ~Base() = default;
    int base = 5;
};
// Base is not the first base: reading the entry as Base* must move the pointer.
struct Component : Other, Base {
    int value = 7;
};
struct Unrelated {};

} // namespace

struct ComponentEntry;
template <> struct RegistryEntryType<ComponentEntry> { using type = Component; };

using Entry = RegistryEntry<ComponentEntry>;

// Only the component's own pointer is written; it is read as that pointer or a base's, never as
// an unrelated class's.
static_assert(std::is_assignable_v<Entry&, Component*>);
static_assert(std::is_assignable_v<Entry&, const Component*>);
static_assert(!std::is_assignable_v<Entry&, Base*>);
static_assert(!std::is_assignable_v<Entry&, Unrelated*>);
static_assert(std::is_convertible_v<Entry, Component*>);
static_assert(std::is_convertible_v<Entry, Base*>);
static_assert(!std::is_convertible_v<Entry, Unrelated*>);
static_assert(!std::is_convertible_v<Entry, int*>);

TEST(RegistryEntry, GivesBackTheComponentWrittenAsItsClassOrABase) {
    Entry entry;
    EXPECT_EQ(entry, nullptr);
    EXPECT_FALSE(entry);
    Component component;
    entry = &component;
    EXPECT_TRUE(entry);
    EXPECT_NE(entry, nullptr);
    const Component* read = entry;
    EXPECT_EQ(read, &component);
    EXPECT_EQ(entry, &component);
    EXPECT_EQ(entry->value, 7);
    Base* base = entry;
    EXPECT_EQ(base, static_cast<Base*>(&component));
    EXPECT_EQ(base->base, 5);
    entry = nullptr;
    EXPECT_EQ(entry.get(), nullptr);
    const Component& constant = component;
    entry = &constant;
    EXPECT_EQ(entry.get(), &component);
}
