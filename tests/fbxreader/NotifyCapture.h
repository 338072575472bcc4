/*
 * install() sets the level to warnings and replaces the process-wide handler with the new capture,
 * which appends each message to text; the capture stays installed until a caller sets another
 * handler.
 */
#pragma once
// Collects what the scene graph's notification stream receives during a test.

#include <osg/Notify>

#include <string>

class NotifyCapture : public osg::NotifyHandler {
public:
    static osg::ref_ptr<NotifyCapture> install() {
        osg::ref_ptr<NotifyCapture> c = new NotifyCapture;
        osg::setNotifyLevel(osg::WARN);
        osg::setNotifyHandler(c.get());
        return c;
    }
    void notify(osg::NotifySeverity, const char* message) override { text += message; }
    bool contains(const std::string& s) const { return text.find(s) != std::string::npos; }
    int count(const std::string& s) const {
        int n = 0;
        // Restarting one character past each hit counts overlapping matches, so "aa" is found
        // twice in "aaa".
        for (size_t p = text.find(s); p != std::string::npos; p = text.find(s, p + 1))
            ++n;
        return n;
    }
    std::string text;
};
