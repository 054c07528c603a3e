// The X11 clipboard image reader against a clipboard owner of the test's own on a private Xvfb.
#include <gtest/gtest.h>
// Xlib after GoogleTest: its macros (None, Bool, ...) would break GoogleTest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "client/app/clipboard.hpp"
#include "tests/support/client/xvfb.hpp"
#include "tests/support/keyring_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

using namespace std::chrono_literals;

// A clipboard owner on its own display connection and thread, like a desktop program that copied
// something: it answers TARGETS with what it offers, sends the data of an offered target and refuses
// every other target (property None), as the ICCCM asks.
class ClipboardOwner {
public:
    // Claims CLIPBOARD for a 1x1 window that is never mapped, then asks the server who the owner
    // is, so owned() reports what the server granted. If the display can't be opened it returns
    // early: owned() stays false and no thread runs.
    ClipboardOwner(const std::string& display, std::map<std::string, std::string> offers)
        : offers_(std::move(offers)) {
        d_ = XOpenDisplay(display.c_str());
        if (!d_) return;
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
        targets_ = XInternAtom(d_, "TARGETS", False);
        XSetSelectionOwner(d_, clipboard_, w_, CurrentTime);
        XSync(d_, False);
        owned_ = XGetSelectionOwner(d_, clipboard_) == w_;
        // Started last, once the window and atoms are set. From here only this thread uses the
        // connection, until the destructor has joined it.
        thread_ = std::thread([this] { serve(); });
    }
    // The join must come before the window and display go, since serve() may still be using them.
    // An owner whose display never opened has no thread and no display, so both steps are skipped.
    // Closing the connection also gives up the selection, so the next owner in a test starts from
    // an unowned clipboard.
    ~ClipboardOwner() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (d_) {
            XDestroyWindow(d_, w_);
            XCloseDisplay(d_);
        }
    }
    bool owned() const { return owned_; }
    int requests() const { return requests_; }

private:
    void serve() {
        while (!stop_) {
            // XNextEvent blocks on an empty queue, so it is called only when XPending reports an
            // event; otherwise stop_ would go unseen and the destructor's join would hang.
            while (XPending(d_) > 0) {
                XEvent ev;
                XNextEvent(d_, &ev);
                if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
            }
            std::this_thread::sleep_for(2ms);
        }
    }
    // Runs on the serving thread. Refused requests count in requests_ too.
    void answer(const XSelectionRequestEvent& req) {
        ++requests_;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = req.requestor;
        reply.xselection.selection = req.selection;
        reply.xselection.target = req.target;
        reply.xselection.time = req.time;
        // Refusal is the default; the branches below put the property in only after they have
        // stored data there.
        reply.xselection.property = None;
        if (req.target == targets_) {
            // TARGETS lists itself first, so eight offers give a list of nine atoms.
            std::vector<Atom> atoms = {targets_};
            for (const auto& [name, data] : offers_) atoms.push_back(XInternAtom(d_, name.c_str(), False));
            // Format 32 means an array of C longs to Xlib, even where a long has 64 bits; Atom is
            // an unsigned long, so the vector goes in as it is, counted in elements.
            XChangeProperty(d_, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
            reply.xselection.property = req.property;
        } else {
            char* name = XGetAtomName(d_, req.target);
            auto it = offers_.find(name ? name : "");
            if (name) XFree(name);
            if (it != offers_.end()) {
                // Format 8 makes the length a byte count, so zero bytes inside an image survive.
                // The whole value is stored at once, with no INCR transfer.
                XChangeProperty(d_, req.requestor, req.property, req.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(it->second.data()),
                                static_cast<int>(it->second.size()));
                reply.xselection.property = req.property;
            }
        }
        // Sent after the property is written, because the requestor reads the property once this
        // event arrives.
        XSendEvent(d_, req.requestor, False, NoEventMask, &reply);
        XFlush(d_);
    }

    std::map<std::string, std::string> offers_;
    Display* d_ = nullptr;
    Window w_ = 0;
    Atom clipboard_ = None, targets_ = None;
    bool owned_ = false;
    // Atomic because the test's thread and the serving thread both touch these two.
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

TEST(Clipboard, ImagesTextAndNoOwner) {
    zenth::test::XvfbServer x;
    ASSERT_TRUE(x.ok());
    // Bytes of any kind: the reader hands over what the owner offers, unchanged (300 kB, read in
    // several pieces).
    std::string png = "\x89PNG\r\n\x1a\n";
    // The cast keeps the low byte: i = 36 gives 252, i = 37 gives 259 - 256 = 3. As 7 is odd,
    // every byte value turns up, zero included.
    for (int i = 0; i < 300000; ++i) png.push_back(static_cast<char>(i * 7));

    const int code = zenth::test::run_in_child(
        [&] {
            // No owner: the server refuses at once.
            auto t0 = std::chrono::steady_clock::now();
            EXPECT_FALSE(clipboard_has_image());
            EXPECT_LT(std::chrono::steady_clock::now() - t0, 150ms);
            {
                // Each owner lives in its own block, so it is gone before the next one claims the
                // clipboard.
                ClipboardOwner owner(x.display(), {{"UTF8_STRING", "just text"}, {"STRING", "just text"}});
                ASSERT_TRUE(owner.owned());
                EXPECT_FALSE(clipboard_has_image());
            }
            {
                // Eight targets with image/png last: every offered atom is examined.
                ClipboardOwner owner(x.display(), {{"UTF8_STRING", "a"}, {"STRING", "a"}, {"TEXT", "a"},
                                                   {"text/plain", "a"}, {"text/html", "a"}, {"SAVE_TARGETS", "a"},
                                                   {"MULTIPLE", "a"}, {"image/png", png}});
                ASSERT_TRUE(owner.owned());
                EXPECT_TRUE(clipboard_has_image());
                const std::vector<uint8_t> bytes = clipboard_read_png();
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), png);
            }
            {
                // An image of another type counts for clipboard_has_image(), yet the PNG read
                // comes back empty and explains itself on stderr.
                ClipboardOwner owner(x.display(), {{"image/jpeg", "\xff\xd8\xff"}});
                ASSERT_TRUE(owner.owned());
                EXPECT_TRUE(clipboard_has_image());
                testing::internal::CaptureStderr();
                // Restarted here so that only the read is timed.
                t0 = std::chrono::steady_clock::now();
                EXPECT_TRUE(clipboard_read_png().empty());
                EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms) << "a refusal ends the wait";
                EXPECT_NE(testing::internal::GetCapturedStderr().find(
                              "[Clipboard] Clipboard has image but not in PNG format — paste skipped.\n"
                              "            Save the image and drag it into the chat instead.\n"),
                          std::string::npos);
            }
        },
        {{"DISPLAY", x.display()}}, 30000);
    EXPECT_EQ(code, 0);
}

// DISPLAY is removed from the child's environment. Both calls then report nothing, and the read
// stays silent, unlike the JPEG case above.
TEST(Clipboard, NoDisplayMeansNoImage) {
    const int code = zenth::test::run_in_child(
        [] {
            EXPECT_FALSE(clipboard_has_image());
            testing::internal::CaptureStderr();
            EXPECT_TRUE(clipboard_read_png().empty());
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no message without a display";
        },
        {{"DISPLAY", std::nullopt}});
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace zenth::client::test
