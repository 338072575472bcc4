/*
 * Sets up the virtual suit from BW_VIRTUAL_SUIT. setUpOnce reads the variable once, parse turns
 * its comma-separated key=value items into Settings, and plug builds real-time receivers, spreads
 * suits over them, and plugs them and an optional dock into the simulated bus. The first receiver
 * is kept in state guarded by replugMutex, so replugFirstReceiver can pull it and plug it back.
 * With replug set, the signal handlers only record a request in an atomic, and a detached thread
 * carries it out on the bus every 20 ms.
 */
#include "VirtualSuit.h"

#include "SimulatedDock.h"
#include "SimulatedReceiver.h"
#include "SimulatedUsb.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

namespace VirtualSuit {

namespace {

// The first receiver as plugged, kept so it can come back after a pull.
std::mutex replugMutex;
// Holding the pointer keeps the receiver and its suits alive while it is off the bus.
std::shared_ptr<SimulatedDevice> firstReceiver;
bool firstReceiverPlugged = false;
// Set by the signal handlers, read by the watcher thread: 1 pull, 2 plug back.
std::atomic<int> pendingReplug{0};

extern "C" void onReplugSignal(int signal) {
    // Only an atomic store happens inside the handler; a second signal before the watcher runs
    // replaces the first.
    pendingReplug.store(signal == SIGUSR1 ? 1 : 2);
}

void startReplugWatcher() {
    struct sigaction action = {};
    action.sa_handler = onReplugSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of letting them fail.
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGUSR2, &action, nullptr);
    // Lives as long as the process; it only touches the bus, which is never destroyed.
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // exchange takes the request and resets it to 0 in one step; 0 makes
            // replugFirstReceiver return at once.
            replugFirstReceiver(pendingReplug.exchange(0));
        }
    }).detach();
}

} // namespace

bool replugFirstReceiver(int request) {
    std::lock_guard<std::mutex> lock(replugMutex);
    // A request matching the current state is refused: plugging back while plugged, or pulling
    // while pulled, returns false and leaves the bus as it is.
    if (!firstReceiver || request < 1 || request > 2 || (request == 2) == firstReceiverPlugged)
        return false;
    if (request == 1)
        SimulatedUsb::instance().unplug(firstReceiver);
    else
        SimulatedUsb::instance().plug(firstReceiver);
    firstReceiverPlugged = request == 2;
    std::fprintf(stderr, "virtual suit: first receiver %s\n", request == 1 ? "pulled" : "plugged back");
    return true;
}

Settings parse(const std::string& text) {
    Settings s;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t eq = item.find('=');
        // Empty items, as from an empty value or doubled commas, are skipped, so the defaults
        // stay.
        if (item.empty())
            continue;
        const std::string key = item.substr(0, eq);
        char* end = nullptr;
        // An item without '=' gets an empty value, which every numeric key then rejects.
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        if (key == "stored" && value == "all") {
            s.allStored = true;
            continue;
        }
        if (key == "late" || key == "stored" || key == "strong") {
            std::vector<uint8_t>& list = key == "late"     ? s.lateNodes
                                         : key == "stored" ? s.storedFieldNodes
                                                           : s.strongFieldNodes;
            std::stringstream nodes(value);
            std::string node;
            while (std::getline(nodes, node, ':')) {
                // strtol leaves end at the start when nothing parses, which for an empty string
                // already points at the terminator, hence the empty check. "late=3:x:70" keeps 3
                // and reports x and 70.
                const long n = std::strtol(node.c_str(), &end, 10);
                if (!node.empty() && *end == '\0' && n >= 0 && n < 62)
                    list.push_back(uint8_t(n));
                else
                    std::fprintf(stderr, "virtual suit: ignoring %s node \"%s\"\n", key.c_str(),
                                 node.c_str());
            }
            continue;
        }
        const long n = std::strtol(value.c_str(), &end, 10);
        // A first, coarse range check; each key's own bounds follow, and a value outside them is
        // reported while the default is kept.
        if (value.empty() || *end != '\0' || n < 0 || n > 100000) {
            std::fprintf(stderr, "virtual suit: ignoring \"%s\"\n", item.c_str());
            continue;
        }
        if (key == "receivers" && n >= 1 && n <= 16)
            s.receivers = int(n);
        else if (key == "suits" && n <= 64)
            s.suits = int(n);
        else if (key == "nodes" && n <= 62)
            s.nodes = int(n);
        else if (key == "fingers" && n <= 62)
            s.fingers = int(n);
        else if (key == "first" && n <= 0xFFFFFF)
            s.firstPackage = unsigned(n);
        else if (key == "wearer" && n <= 1)
            s.wearer = n == 1;
        else if (key == "dock" && n <= 17)
            s.dockedNodes = int(n);
        else if (key == "docksuits" && n >= 1 && n <= 17)
            s.dockSuits = int(n);
        else if (key == "replug" && n <= 2)
            s.replug = int(n);
        else if (key == "yaw" && n < 360)
            s.yawDeg = int(n);
        else
            std::fprintf(stderr, "virtual suit: ignoring \"%s\"\n", item.c_str());
    }
    return s;
}

void plug(const Settings& settings) {
    std::vector<std::shared_ptr<SimulatedReceiver>> receivers;
    for (int r = 0; r < settings.receivers; ++r)
        receivers.push_back(
            std::make_shared<SimulatedReceiver>(1, uint8_t(r + 1), SimulatedReceiver::Pacing::RealTime));
    for (int s = 0; s < settings.suits; ++s) {
        std::vector<uint8_t> nodes = SimulatedSuit::bodyNodes(settings.nodes);
        // The fingers of a glove, numbered as the standard template's finger rows take them.
        for (uint8_t finger : SimulatedSuit::fingerNodes(settings.fingers, SimulatedSuit::FirstFingerNode))
            nodes.push_back(finger);
        SimulatedSuit suit(settings.firstPackage + unsigned(s), nodes, SimulatedSuit::DefaultFlags,
                           uint16_t(s * 1000));
        WearerScript wearer;
        wearer.enabled = settings.wearer;
        wearer.yawDeg = settings.yawDeg;
        suit.setWearer(wearer);
        suit.setLateNodes(settings.lateNodes);
        // Stored and strong fields go only to body node indices, which equal the body node numbers
        // because bodyNodes counts from 0.
        for (size_t n = 0; n < size_t(settings.nodes); ++n) {
            auto named = [n](const std::vector<uint8_t>& list) {
                return std::find(list.begin(), list.end(), uint8_t(n)) != list.end();
            };
            suit.setStoredField(n, settings.allStored || named(settings.storedFieldNodes));
            suit.setStrongField(n, named(settings.strongFieldNodes));
        }
        // Round robin: with 3 suits and 2 receivers, suits 0 and 2 go to the first receiver and
        // suit 1 to the second.
        receivers[size_t(s) % receivers.size()]->addSuit(suit);
    }
    // replug=2: the first receiver waits outside until SIGUSR2 plugs it in.
    for (size_t r = settings.replug == 2 ? 1 : 0; r < receivers.size(); ++r)
        SimulatedUsb::instance().plug(receivers[r]);
    {
        // Set under the lock that replugFirstReceiver takes; parse accepts only 1 to 16 receivers,
        // so front exists for parsed settings.
        std::lock_guard<std::mutex> lock(replugMutex);
        firstReceiver = receivers.front();
        firstReceiverPlugged = settings.replug != 2;
    }
    if (settings.replug)
        startReplugWatcher();
    // dock=0 still plugs an empty dock; only the default -1 plugs none.
    if (settings.dockedNodes >= 0) {
        auto dock = std::make_shared<SimulatedDock>();
        for (int slot = 0; slot < settings.dockedNodes; ++slot) {
            const unsigned package = settings.firstPackage + unsigned(slot % settings.dockSuits);
            // Slot s takes package first + s mod docksuits and node number s / docksuits, so with
            // docksuits=2, slot 3 is node 1 of the second package.
            dock->dockNode(slot, package << 8 | unsigned(slot / settings.dockSuits), 0x00010203);
        }
        SimulatedUsb::instance().plug(dock);
    }
}

void setUpOnce() {
    static std::once_flag once;
    // call_once makes concurrent first callers wait, so setup runs at most once per process, even
    // when the variable is absent and nothing is plugged.
    std::call_once(once, [] {
        const char* value = std::getenv("BW_VIRTUAL_SUIT");
        if (!value)
            return;
        const Settings s = parse(value);
        std::fprintf(stderr, "virtual suit: %d receiver(s), %d suit(s) of %d body and %d finger nodes\n",
                     s.receivers, s.suits, s.nodes, s.fingers);
        if (s.dockedNodes >= 0)
            std::fprintf(stderr, "virtual suit: a charging dock with %d node(s)\n", s.dockedNodes);
        plug(s);
    });
}

} // namespace VirtualSuit
