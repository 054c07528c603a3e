// Input and window events: shortcut chords, key-code mapping, voice keys, the key sequence and
// dropped files, on an App without a window (events are built by hand).
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include "client/app/app.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/client/app/app_test_support.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

// The event starts zeroed, so unset fields such as the window ID and the key's modifiers are 0. A
// handler that takes its modifiers from the event sees no Ctrl or Shift here; a test that wants a
// chord uses key_with or sets SDL's global modifier state.
SDL_Event key_event(Uint32 type, int scancode, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    return e;
}

// The modifiers travel inside the event itself, apart from SDL_SetModState. The tests below use
// that difference to show which of the two sources a handler follows.
SDL_Event key_with(Uint32 type, int scancode, Uint16 mod) {
    SDL_Event e = key_event(type, scancode);
    e.key.keysym.mod = mod;
    return e;
}

// SDL's text events hold a small fixed array; snprintf cuts a longer string to fit and still ends
// it with a zero byte.
SDL_Event text_event(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    return e;
}

// Buttons are numbered as SDL numbers them from 1, so 1 is left and 3 is right.
SDL_Event mouse_button(Uint32 type, int button) {
    SDL_Event e{};
    e.type = type;
    e.button.type = type;
    e.button.button = static_cast<Uint8>(button);
    return e;
}

TEST(EventBatch, AKeyPressedAndReleasedInOneBatchStaysDownForAFrame) {
    const int kEnter = SDL_SCANCODE_RETURN, kA = SDL_SCANCODE_A;
    // `handled` is how many events from the front of the batch belong to this frame. The rest keep
    // their order for the next one, so the count is also the index of the first event that waits.
    struct Case {
        const char* name;
        std::vector<SDL_Event> batch;
        size_t handled;
    };
    // The count stops at a release whose own press is in the same batch. For A down, Enter down,
    // Enter up, Enter down, the release at index 2 is the first to wait, so 2 events are handled
    // and the last press waits behind it although it is no release. A release with no press ahead
    // of it, or of a different key, passes.
    const Case cases[] = {
        {"empty", {}, 0},
        {"press only", {key_event(SDL_KEYDOWN, kEnter)}, 1},
        {"release of a key pressed in an earlier frame", {key_event(SDL_KEYUP, kEnter)}, 1},
        {"press and release: release waits", {key_event(SDL_KEYDOWN, kEnter), key_event(SDL_KEYUP, kEnter)}, 1},
        {"other key released", {key_event(SDL_KEYDOWN, kEnter), key_event(SDL_KEYUP, kA)}, 2},
        {"events after the held release wait too",
         {key_event(SDL_KEYDOWN, kA), key_event(SDL_KEYDOWN, kEnter), key_event(SDL_KEYUP, kEnter),
          key_event(SDL_KEYDOWN, kEnter)},
         2},
        {"mouse buttons are not held", {mouse_button(SDL_MOUSEBUTTONDOWN, 1), mouse_button(SDL_MOUSEBUTTONUP, 1)}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(events_this_frame(c.batch), c.handled) << c.name;

    // Carried over, the held release comes first in the next batch and is handled then.
    std::vector<SDL_Event> next = {key_event(SDL_KEYUP, kEnter), key_event(SDL_KEYDOWN, kEnter)};
    // Here the release has no press before it in its own batch, so nothing holds it and both
    // events count. If it could be held again, the key would stay down for good.
    EXPECT_EQ(events_this_frame(next), 2u);
}

// Dear ImGui applies a frame's typed text before its keys, and one editing key per frame to a box:
// whatever follows the press of an editing key waits for the next frame, so that text and keys reach
// the box in the order they came.
TEST(EventBatch, WhatFollowsAnEditingKeyWaitsForTheNextFrame) {
    const int kEnter = SDL_SCANCODE_RETURN, kA = SDL_SCANCODE_A, kB = SDL_SCANCODE_B, kBack = SDL_SCANCODE_BACKSPACE;
    struct Case {
        const char* name;
        std::vector<SDL_Event> batch;
        size_t handled;
    };
    // An editing key ends the frame's share right after itself: A, "a", Enter gives 3, while
    // Enter, A, "a" gives 1. Ctrl makes a letter such as V an editing key, but the Ctrl press
    // itself is not one. After Enter a plain letter's release may still pass, since it changes
    // nothing about Enter; a modifier's release must wait, because it would clear Shift or Ctrl
    // before the frame that handles Shift+Enter or Ctrl+Enter.
    const Case cases[] = {
        {"typing flows", {key_event(SDL_KEYDOWN, kA), text_event("a"), key_event(SDL_KEYDOWN, kB), text_event("b")}, 4},
        {"text before Enter goes with it", {key_event(SDL_KEYDOWN, kA), text_event("a"), key_event(SDL_KEYDOWN, kEnter)}, 3},
        {"text after Enter waits", {key_event(SDL_KEYDOWN, kEnter), key_event(SDL_KEYDOWN, kA), text_event("a")}, 1},
        {"text right after Enter waits", {key_event(SDL_KEYDOWN, kEnter), text_event("a")}, 1},
        {"a key rolled over Enter waits",
         {key_event(SDL_KEYDOWN, kEnter), key_event(SDL_KEYDOWN, kA), text_event("a"), key_event(SDL_KEYUP, kEnter)}, 1},
        {"Backspace then typing", {key_event(SDL_KEYDOWN, kBack), key_event(SDL_KEYDOWN, kB), text_event("b")}, 1},
        {"an arrow then typing", {key_event(SDL_KEYDOWN, SDL_SCANCODE_LEFT), text_event("b")}, 1},
        {"a second editing key waits", {key_event(SDL_KEYDOWN, kBack), key_event(SDL_KEYDOWN, kEnter)}, 1},
        {"Ctrl+V then typing", {key_with(SDL_KEYDOWN, SDL_SCANCODE_V, KMOD_LCTRL), text_event("x")}, 1},
        {"Ctrl alone is no editing key",
         {key_with(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL), key_with(SDL_KEYDOWN, kB, KMOD_LCTRL)}, 2},
        {"Shift and a capital flow", {key_with(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT),
                                      key_with(SDL_KEYDOWN, kA, KMOD_LSHIFT), text_event("A"), text_event("B")}, 4},
        {"Shift (held from an earlier frame) released after Shift+Enter waits",
         {key_with(SDL_KEYDOWN, kEnter, KMOD_LSHIFT), key_with(SDL_KEYUP, SDL_SCANCODE_LSHIFT, KMOD_NONE)}, 1},
        {"so does Ctrl after Ctrl+Enter",
         {key_with(SDL_KEYDOWN, kEnter, KMOD_RCTRL), key_with(SDL_KEYUP, SDL_SCANCODE_RCTRL, KMOD_NONE)}, 1},
        {"a letter released after Enter goes with it", {key_event(SDL_KEYDOWN, kEnter), key_event(SDL_KEYUP, kA)}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(events_this_frame(c.batch), c.handled) << c.name;
}

// A quick chord polled in one batch leaves SDL's modifier state as it is after the release by the
// time its key is handled; Dear ImGui is given the modifiers that came with each key.
TEST(KeyModifiers, EachKeyBringsTheModifiersOfItsChord) {
    zenth::test::HeadlessImGui ui;
    TestApp t;
    // Set by hand because the test brings its own Dear ImGui context and the app never opened a
    // window.
    t.app.imgui_ready = true;
    struct Case {
        int scancode;
        Uint16 mod;
        bool ctrl, shift, alt, super;
    };
    // Left and right variants of a modifier must raise the same flag: KMOD_RCTRL | KMOD_RSHIFT
    // gives ctrl and shift just as the left keys do. The last row checks that flags raised by
    // earlier rows do not linger.
    const Case cases[] = {
        {SDL_SCANCODE_RETURN, KMOD_LSHIFT, false, true, false, false},
        {SDL_SCANCODE_V, KMOD_LCTRL, true, false, false, false},
        {SDL_SCANCODE_Z, KMOD_RCTRL | KMOD_RSHIFT, true, true, false, false},
        {SDL_SCANCODE_B, KMOD_LALT, false, false, true, false},
        {SDL_SCANCODE_C, KMOD_LGUI, false, false, false, true},
        {SDL_SCANCODE_D, KMOD_NONE, false, false, false, false},
    };
    ImGuiIO& io = ui.io();
    for (const Case& c : cases) {
        // SDL's state once the whole chord was polled: nothing held any more.
        SDL_SetModState(KMOD_NONE);
        // SDL's state was cleared just before, so the flags expected below can come only from the
        // event's own `mod` field.
        t.app.handle_event(key_with(SDL_KEYDOWN, c.scancode, c.mod));
        EXPECT_TRUE(io.KeysDown[c.scancode]) << c.scancode;
        EXPECT_EQ(io.KeyCtrl, c.ctrl) << c.scancode;
        EXPECT_EQ(io.KeyShift, c.shift) << c.scancode;
        EXPECT_EQ(io.KeyAlt, c.alt) << c.scancode;
        EXPECT_EQ(io.KeySuper, c.super) << c.scancode;
        // Released with the modifier still held, as SDL reports it.
        SDL_SetModState(static_cast<SDL_Keymod>(c.mod));
        // Now the two sources disagree the other way round: SDL's state still holds the modifier
        // and the event carries none. The flags must follow the event and all drop, so a handler
        // reading SDL_GetModState would fail here.
        t.app.handle_event(key_with(SDL_KEYUP, c.scancode, KMOD_NONE));
        EXPECT_FALSE(io.KeysDown[c.scancode]);
        EXPECT_FALSE(io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper) << c.scancode;
    }
    // SDL's modifier state belongs to the whole process, so it is cleared for the tests that run
    // after this one.
    SDL_SetModState(KMOD_NONE);
}

TEST(ChordMatches, ModifiersMustAgreeExactly) {
    struct Case {
        int scancode;
        int binding;
        SDL_Keymod mods;
        bool match;
    };
    // A binding keeps the scancode in its low 16 bits and the modifiers above them: 0x10000 is
    // Ctrl, 0x20000 Shift and 0x40000 Alt. So 0x10052 is Ctrl plus 0x52 (82, SDL_SCANCODE_UP),
    // 0x30052 adds Shift, and 0x4000E is Alt plus 14 (K). Either side's modifier key will do, but
    // one too many fails: Ctrl+Shift+Up does not match 0x10052. A bare 68 is F11 with no modifier.
    const Case cases[] = {
        {SDL_SCANCODE_UP, 0x10052, KMOD_LCTRL, true},
        {SDL_SCANCODE_UP, 0x10052, KMOD_RCTRL, true},
        {SDL_SCANCODE_UP, 0x10052, static_cast<SDL_Keymod>(KMOD_LCTRL | KMOD_LSHIFT), false},
        {SDL_SCANCODE_UP, 0x10052, KMOD_NONE, false},
        {SDL_SCANCODE_DOWN, 0x10052, KMOD_LCTRL, false},
        {SDL_SCANCODE_UP, 0x30052, static_cast<SDL_Keymod>(KMOD_RCTRL | KMOD_RSHIFT), true},
        {SDL_SCANCODE_K, 0x4000E, KMOD_LALT, true},
        {SDL_SCANCODE_K, 0x4000E, static_cast<SDL_Keymod>(KMOD_LALT | KMOD_LCTRL), false},
        // The system key and the lock keys are ignored.
        {SDL_SCANCODE_F11, 68, static_cast<SDL_Keymod>(KMOD_GUI | KMOD_CAPS | KMOD_NUM), true},
        {0, 0, KMOD_NONE, false},  // unbound never matches, even scancode 0
    };
    for (const Case& c : cases) {
        // std::hex stays in force on the stream, so the modifiers after the binding are printed in
        // hexadecimal too, while the scancode before it is decimal.
        EXPECT_EQ(chord_matches_mods(c.scancode, c.binding, c.mods), c.match)
            << "scancode " << c.scancode << " binding 0x" << std::hex << c.binding << " mods 0x" << c.mods;
    }
}

TEST(X11KeyMapping, ScancodesMapToTheirKeysyms) {
    // Letters and function keys run in step in both numberings: scancode 4 is XK_a (0x61), and 25
    // further on 29 is XK_z (0x7a). Digits do not, as scancodes put 0 after 9: 30 to 38 are 1 to 9
    // and 39 is 0. A keysym of 0 says there is no key to ask the X server about, so a caller must
    // treat it as "cannot tell".
    const std::pair<int, unsigned long> cases[] = {
        {4, XK_a},          {29, XK_z},          {30, XK_1},          {38, XK_9},          {39, XK_0},
        {41, XK_Escape},    {43, XK_Tab},        {44, XK_space},      {53, XK_grave},      {57, XK_Caps_Lock},
        {58, XK_F1},        {69, XK_F12},        {224, XK_Control_L}, {225, XK_Shift_L},   {226, XK_Alt_L},
        {228, XK_Control_R}, {229, XK_Shift_R},  {230, XK_Alt_R},
        // Not testable: Return, minus, keypad, the left system key, mouse codes.
        {40, 0},            {45, 0},             {89, 0},             {227, 0},            {1003, 0},
        {0, 0},
    };
    for (const auto& [scancode, keysym] : cases) EXPECT_EQ(scancode_to_keysym(scancode), keysym) << scancode;
}

TEST(X11KeyDown, NoDisplayReportsEveryKeyReleased) {
    const char* saved = std::getenv("DISPLAY");
    // The value is copied before unsetenv, because the pointer from getenv may no longer be valid
    // once the environment changes. The copy is what gets put back at the end.
    const std::string keep = saved ? saved : "";
    ::unsetenv("DISPLAY");
    // 228 is the right Ctrl key, which the mapping test above shows has a keysym. The false
    // therefore comes from the absent display and not from a key that cannot be looked up.
    EXPECT_FALSE(x11_key_down(228));
    // Only a variable that was set is restored; one that was unset must stay unset rather than
    // become an empty string.
    if (saved) ::setenv("DISPLAY", keep.c_str(), 1);
}

TEST(KeySequence, ProgressRules) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        int fired;
    };
    // The sequence is split after its first two keys, Z (29) and D (7), so that the cases can
    // disturb its start and then run the same tail.
    const std::vector<int> zd = {29, 7};
    const std::vector<int> tail = {17, 13, 22, 10, 27, 11, 24, 15};
    // `a` is taken by value and extended, so `zd` and `tail` stay unchanged for the next case.
    auto join = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // In the second case the third key is a Z where 17 was due: it does not just end the attempt
    // but begins a new one, so the following D and the tail complete it. In the third case the
    // extra D cannot begin an attempt, so progress is lost and the tail alone never fires. Two
    // full runs fire twice, which needs the progress to start over after a completed run.
    const Case cases[] = {
        {"the sequence", join(zd, tail), 1},
        {"a second Z restarts the attempt", join({29, 7, 29, 7}, tail), 1},
        {"a doubled D resets it", join({29, 7, 7}, tail), 0},
        {"twice in a row", join(join(zd, tail), join(zd, tail)), 2},
        {"one key short", {29, 7, 17, 13, 22, 10, 27, 11, 24}, 0},
    };
    for (const Case& c : cases) {
        int progress = 0, fired = 0;
        for (int k : c.keys) {
            bool f = false;
            // The function keeps no state of its own: the progress it returns must be passed back
            // in with the next key. `f` is a fresh false for each key, so adding it counts
            // completions.
            progress = next_key_sequence_progress(progress, k, f);
            fired += f;
        }
        EXPECT_EQ(fired, c.fired) << c.name;
    }
}

TEST(KeySequence, FiringScattersConfettiAndOneToast) {
    TestApp t;
    for (int k : KEY_SEQUENCE) t.app.advance_key_sequence(k);
    // An assertion rather than an expectation, since with no particles the loop below would pass
    // without checking anything.
    ASSERT_EQ(t.app.state.particles.size(), 200u);
    for (const Particle& p : t.app.state.particles) {
        // The pieces begin above the top edge, spread from 20 to 219 pixels over it, and their
        // positive vertical speed carries them down. The spread keeps them from entering the
        // window in one line.
        EXPECT_LE(p.y, -20.0f);
        EXPECT_GE(p.y, -219.0f);
        EXPECT_GE(p.vy, 100.0f);
        EXPECT_GE(p.width, 4.0f);
        EXPECT_LE(p.width, 9.0f);
        EXPECT_EQ(p.born_ms, t.wall());
        EXPECT_NE(std::find(CONFETTI_COLORS.begin(), CONFETTI_COLORS.end(), p.color), CONFETTI_COLORS.end());
        EXPECT_EQ(p.x, 0.0f) << "no viewport width here: all from the left edge";
    }
    ASSERT_EQ(t.app.state.toasts.size(), 1u);
    EXPECT_EQ(t.app.state.toasts[0].text, "You found the secret!");
    // Back at zero, so the next key starts a new attempt and the sequence can fire again.
    EXPECT_EQ(t.app.key_sequence_progress, 0);
}

TEST(Shortcuts, RepeatsAndUnboundKeysDoNothingButEscapeAlwaysClosesTheSwitcher) {
    TestApp t;
    // handle_shortcuts is given events without modifiers in this test, so its chords come from
    // SDL's global state. It is set before each group of keys, beginning with none held.
    SDL_SetModState(KMOD_NONE);
    // A held F1 sends repeats; if they counted, the help window would flicker open and shut.
    t.app.handle_shortcuts(key_event(SDL_KEYDOWN, SDL_SCANCODE_F1, true));
    EXPECT_FALSE(t.app.state.shortcuts_window_open);
    t.app.handle_shortcuts(key_event(SDL_KEYDOWN, SDL_SCANCODE_F1));
    EXPECT_TRUE(t.app.state.shortcuts_window_open);
    t.app.handle_shortcuts(key_event(SDL_KEYDOWN, SDL_SCANCODE_F1));
    EXPECT_FALSE(t.app.state.shortcuts_window_open);

    // Ctrl now stays held for the next four keys, each of which must act on its own chord: slash,
    // K, comma and B.
    SDL_SetModState(KMOD_LCTRL);
    t.app.handle_shortcuts(key_event(SDL_KEYDOWN, SDL_SCANCODE_SLASH));
    EXPECT_TRUE(t.app.state.shortcuts_window_open) << "Ctrl+/ toggles the help too";
    t.app.handle_shortcuts(key_event(SDL_KEYDOWN, SDL_SCANCODE_K));
    EXPECT_TRUE(t.app.state.quick_switcher_open);
    t.app.handle_shortcuts(key_event(SDL_KEYDOWN, SDL_SCANCODE_COMMA));
    EXPECT_TRUE(t.app.state.open_settings_requested);
    // The key flips the setting, so the expected false relies on the sidebar being shown in a
    // fresh configuration. The user list below works the same way.
    t.app.handle_shortcuts(key_event(SDL_KEYDOWN, SDL_SCANCODE_B));
    EXPECT_FALSE(t.app.config.show_sidebar);
    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LCTRL | KMOD_LSHIFT));
    t.app.handle_shortcuts(key_event(SDL_KEYDOWN, SDL_SCANCODE_I));
    EXPECT_FALSE(t.app.config.show_userlist);

    SDL_SetModState(KMOD_NONE);
    // Escape is sent as a repeat on purpose: closing the switcher is exempt from the rule that
    // drops repeats. It closes only the switcher, as the help window is still open at the last
    // check.
    t.app.handle_shortcuts(key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, true));
    EXPECT_FALSE(t.app.state.quick_switcher_open);
    // Were the release handled, F1 would toggle the help window shut, which the next check would
    // notice.
    t.app.handle_shortcuts(key_event(SDL_KEYUP, SDL_SCANCODE_F1));
    EXPECT_TRUE(t.app.state.shortcuts_window_open) << "key-up events are not shortcuts";
}

TEST(VoiceKeys, PushToTalkByKeyAndMouseButton) {
    TestApp t;
    t.app.voice.running = true;
    t.app.voice.muted = true;
    // Mode 1 is push-to-talk, in which the microphone is muted except while the key is down. The
    // session starts muted so that an unmute is visible.
    t.app.config.voice_mode = 1;
    t.app.config.ptt_key = 228;

    // The repeat comes before any real press. It must not start talking by itself, which is why
    // the key is still up as far as the app knows.
    t.app.handle_voice_keys(key_event(SDL_KEYDOWN, 228, true));
    EXPECT_TRUE(t.app.voice.muted) << "a repeat never presses";
    t.app.handle_voice_keys(key_event(SDL_KEYDOWN, 228));
    EXPECT_FALSE(t.app.voice.muted);
    EXPECT_TRUE(t.app.ptt_held);
    t.app.handle_voice_keys(key_event(SDL_KEYUP, 228));
    EXPECT_TRUE(t.app.voice.muted);
    EXPECT_FALSE(t.app.ptt_held);

    t.app.config.voice_mode = 2;
    // With mode 2 the same key and event leave the microphone as it was.
    t.app.handle_voice_keys(key_event(SDL_KEYDOWN, 228));
    EXPECT_TRUE(t.app.voice.muted) << "only in push-to-talk mode";

    t.app.config.voice_mode = 1;
    // Mouse buttons share the setting with keys as 1000 plus SDL's button number: 1003 is 1000 +
    // 3, SDL_BUTTON_RIGHT. The left button, 1, would be 1001 and so does not press.
    t.app.config.ptt_key = 1003;  // right button
    t.app.handle_voice_keys(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    EXPECT_TRUE(t.app.voice.muted);
    t.app.handle_voice_keys(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT));
    EXPECT_FALSE(t.app.voice.muted);
    // Released outside the window: the polling of the next frame sees the button up.
    t.app.mouse_buttons = [] { return 0u; };
    // No release event ever arrived, so `ptt_held` is still true from the press. Polling compares
    // it with the real button state and ends the press; without that the microphone would stay
    // open.
    t.app.poll_voice_keys();
    EXPECT_TRUE(t.app.voice.muted);
    EXPECT_FALSE(t.app.ptt_held);
    // The mask has one bit per button: SDL_BUTTON(3) is 1 << 2, or 4. Polling alone can thus start
    // a press as well as end one.
    t.app.mouse_buttons = [] { return static_cast<uint32_t>(SDL_BUTTON(SDL_BUTTON_RIGHT)); };
    t.app.poll_voice_keys();
    EXPECT_FALSE(t.app.voice.muted) << "held while unfocused still talks";
}

TEST(VoiceKeys, WhisperSendsTargetsAndWarnsOncePerPressWithout) {
    TestApp t;
    t.app.voice.running = true;
    t.app.voice.muted = true;
    t.app.config.voice_mode = 1;
    // Zero leaves push-to-talk unbound, so whatever unmutes the microphone below is the whisper
    // key.
    t.app.config.ptt_key = 0;
    t.app.config.whisper_key = 230;
    bool held = false;
    // `held` is captured by reference, so changing it later changes what the probe answers in the
    // next poll.
    t.app.key_probe = [&](int sc) { return sc == 230 && held; };

    // No targets, window unfocused: one toast per press from the polling.
    held = true;
    // Two polls with the key down are one press and give one toast. The second toast needs a poll
    // that sees the key up in between; otherwise a held key would add a toast on every frame.
    t.app.poll_voice_keys();
    t.app.poll_voice_keys();
    EXPECT_EQ(t.app.state.toasts.size(), 1u);
    held = false;
    t.app.poll_voice_keys();
    held = true;
    t.app.poll_voice_keys();
    EXPECT_EQ(t.app.state.toasts.size(), 2u);
    held = false;
    // This poll sees the release and ends the second press, so the key-down event below counts as
    // a new one. Without targets none of these presses told the server anything.
    t.app.poll_voice_keys();
    EXPECT_TRUE(t.take_sent().empty());

    // With targets: press sends the list and unmutes, release sends an empty list and mutes.
    t.app.state.whisper_targets = {7, 3};
    t.app.handle_voice_keys(key_event(SDL_KEYDOWN, 230));
    EXPECT_FALSE(t.app.voice.muted);
    EXPECT_TRUE(t.app.whisper_active);
    t.app.handle_voice_keys(key_event(SDL_KEYUP, 230));
    EXPECT_TRUE(t.app.voice.muted);
    const auto sent = t.take_sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, to_u16(MessageType::WhisperTargetsRequest));
    EXPECT_EQ(TestApp::decode<WhisperTargetsRequest>(sent[0]).target_ids, (std::vector<uint32_t>{3, 7}));
    EXPECT_TRUE(TestApp::decode<WhisperTargetsRequest>(sent[1]).target_ids.empty());
    // The empty list is still a message with a payload of two zero bytes. It has to be sent, since
    // it is what ends the whisper on the server's side.
    EXPECT_EQ(sent[1].payload, (std::vector<uint8_t>{0, 0}));
}

TEST(VoiceKeys, WhisperReleaseKeepsTheMicOpenWhilePushToTalkIsHeld) {
    TestApp t;
    t.app.voice.running = true;
    t.app.config.voice_mode = 1;
    t.app.config.ptt_key = 228;
    t.app.config.whisper_key = 230;
    t.app.state.whisper_targets = {1};
    // Both keys go down and only the whisper key comes up. Its release must look at whether
    // push-to-talk is still held before it mutes; muting outright would cut the speaker off in
    // mid-sentence.
    t.app.handle_voice_keys(key_event(SDL_KEYDOWN, 228));
    t.app.handle_voice_keys(key_event(SDL_KEYDOWN, 230));
    t.app.handle_voice_keys(key_event(SDL_KEYUP, 230));
    EXPECT_FALSE(t.app.voice.muted);
}

TEST(VoiceKeys, ToggleKeysFlipMuteAndDeafen) {
    TestApp t;
    t.app.voice.running = true;
    t.app.config.mute_toggle_key = SDL_SCANCODE_M;
    t.app.config.deafen_toggle_key = SDL_SCANCODE_N;
    t.app.handle_voice_keys(key_event(SDL_KEYDOWN, SDL_SCANCODE_M));
    t.app.handle_voice_keys(key_event(SDL_KEYDOWN, SDL_SCANCODE_N));
    EXPECT_TRUE(t.app.voice.muted);
    EXPECT_TRUE(t.app.voice.deafened);
    // A second press with no release event in between still toggles, because it is not marked as a
    // repeat.
    t.app.handle_voice_keys(key_event(SDL_KEYDOWN, SDL_SCANCODE_M));
    EXPECT_FALSE(t.app.voice.muted);
    // Deafened is left true when the session ends, so finding it still true shows that the key was
    // ignored rather than applied.
    t.app.voice.running = false;
    t.app.handle_voice_keys(key_event(SDL_KEYDOWN, SDL_SCANCODE_N));
    EXPECT_TRUE(t.app.voice.deafened) << "no voice session, no toggle";
}

// The toggles, push-to-talk and the shortcuts against a real Dear ImGui frame with keyboard
// navigation on, as the client runs it: once its window has been clicked Dear ImGui claims the
// keyboard for navigation, yet only a text field being typed into holds the toggles back.
TEST(VoiceKeys, TogglesActOverAFocusedWindowAndStepAsideOnlyWhileTyping) {
    zenth::test::HeadlessImGui ui;
    TestApp t;
    t.app.voice.running = true;
    t.app.state.voice_channel_id = 5;
    t.app.config.voice_mode = 1;
    t.app.config.ptt_key = SDL_SCANCODE_F8;
    t.app.config.mute_toggle_key = SDL_SCANCODE_F9;
    t.app.config.deafen_toggle_key = SDL_SCANCODE_F10;
    SDL_SetModState(KMOD_NONE);
    char field[64] = {};
    // Both points are filled in by `body`, so it has to run for one frame before either can be
    // clicked.
    ImVec2 list_point, field_point;
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("Messages");
        ImGui::TextUnformatted("alice: hello");
        list_point = ImVec2(300, 200);  // empty space of the message list
        // Placed at 350 of the window's 400 pixels, the text field lies well below the list point
        // at (300, 200), so clicking the list cannot give the field the keyboard.
        ImGui::SetCursorPosY(350);
        ImGui::InputText("##composer", field, sizeof field);
        // The centre is taken from the rectangle of the item just drawn, so it stays right
        // whatever the font and padding make of its size.
        field_point = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                             (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
        ImGui::End();
    };
    // One press as the app would see it: the voice keys and the shortcuts both get the key-down.
    // The release goes to the voice keys alone, as shortcuts do not act on releases.
    const auto press = [&](int scancode) {
        t.app.handle_voice_keys(key_event(SDL_KEYDOWN, scancode));
        t.app.handle_shortcuts(key_event(SDL_KEYDOWN, scancode));
        t.app.handle_voice_keys(key_event(SDL_KEYUP, scancode));
    };

    // The pointer over the message list, the window clicked: navigation owns the keyboard.
    ui.frame(body);
    ui.click(list_point, body);
    // Dear ImGui works out its Want... flags at the start of a frame, from what happened before
    // it. The extra frame lets them reflect the click.
    ui.frame(body);
    ASSERT_TRUE(ui.io().WantCaptureKeyboard) << "the case seen in the client";
    ASSERT_FALSE(ui.io().WantTextInput);
    press(SDL_SCANCODE_F9);
    EXPECT_TRUE(t.app.voice.muted) << "F9 mutes";
    press(SDL_SCANCODE_F10);
    EXPECT_TRUE(t.app.voice.deafened) << "F10 deafens";
    auto sent = t.take_sent();
    // The messages show the state after each toggle, so it is the second one, sent by F10, that
    // carries deafened.
    ASSERT_EQ(sent.size(), 2u) << "each toggle tells the server";
    EXPECT_EQ(sent[0].type, to_u16(MessageType::VoiceStateRequest));
    EXPECT_TRUE(TestApp::decode<VoiceStateRequest>(sent[1]).state.deafened);
    press(SDL_SCANCODE_F9);
    EXPECT_FALSE(t.app.voice.muted) << "F9 again unmutes";
    press(SDL_SCANCODE_F1);
    EXPECT_TRUE(t.app.state.shortcuts_window_open);
    // Drops the message of the unmute above, so that the emptiness check below covers only what is
    // sent while typing.
    t.take_sent();

    // Typing into the composer: no toggle, no shortcut; push-to-talk still talks.
    ui.click(field_point, body);
    ui.frame(body);
    ASSERT_TRUE(ui.io().WantTextInput);
    // Each of these keys has just been shown to work, so unchanged values below mean they were
    // held back by the typing. At this point muted is false, deafened true and the help window
    // open.
    press(SDL_SCANCODE_F9);
    press(SDL_SCANCODE_F10);
    press(SDL_SCANCODE_F1);
    EXPECT_FALSE(t.app.voice.muted);
    EXPECT_TRUE(t.app.voice.deafened);
    EXPECT_TRUE(t.app.state.shortcuts_window_open);
    EXPECT_TRUE(t.take_sent().empty());
    // Muted by hand, since the microphone is open at this point and push-to-talk would otherwise
    // have nothing visible to change.
    t.app.voice.muted = true;
    t.app.handle_voice_keys(key_event(SDL_KEYDOWN, SDL_SCANCODE_F8));
    EXPECT_FALSE(t.app.voice.muted) << "push-to-talk is held while typing too";
    t.app.handle_voice_keys(key_event(SDL_KEYUP, SDL_SCANCODE_F8));
    EXPECT_TRUE(t.app.voice.muted);
}

TEST(InputActivity, OnlyPressesMovesAndWheelsCountAndOnlyClicksEndTheLogoEffect) {
    TestApp t;
    t.app.state.dvd_started_ms = t.wall();
    t.app.screensaver_active = true;
    // A release is no sign of new activity: the time of the last input keeps its initial 0 and the
    // screensaver goes on.
    t.app.note_input_activity(key_event(SDL_KEYUP, SDL_SCANCODE_A));
    EXPECT_EQ(t.app.last_input_ms, 0);
    EXPECT_TRUE(t.app.screensaver_active);

    // A key press ends the screensaver but leaves the logo effect's start time alone. The two
    // share the logo but end by different rules.
    t.app.note_input_activity(key_event(SDL_KEYDOWN, SDL_SCANCODE_A));
    EXPECT_EQ(t.app.last_input_ms, t.steady());
    EXPECT_FALSE(t.app.screensaver_active);
    EXPECT_NE(t.app.state.dvd_started_ms, 0) << "a key does not end the logo";
    EXPECT_GE(t.app.logo_x, 50.0f);
    EXPECT_LT(t.app.logo_x, 450.0f);

    // Moves the clock on, so the time recorded by the click differs from that of the key press and
    // the last check proves the click set it.
    t.advance(10);
    t.app.note_input_activity(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    EXPECT_EQ(t.app.state.dvd_started_ms, 0);
    EXPECT_EQ(t.app.last_input_ms, t.steady());
}

TEST(WindowEvents, FocusAndMinimiseWithoutTray) {
    TestApp t;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    t.app.handle_window_event(e.window);
    EXPECT_FALSE(t.app.focused);
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    t.app.handle_window_event(e.window);
    EXPECT_TRUE(t.app.focused);
    // The setting alone must not hide the window: without a tray icon there would be nothing to
    // bring it back with.
    t.app.config.minimize_to_tray = true;
    e.window.event = SDL_WINDOWEVENT_MINIMIZED;
    t.app.handle_window_event(e.window);
    EXPECT_FALSE(t.app.hidden) << "no active tray: minimising is the window system's";
    // Without a window the tray's start fails by returning false, and leaves it inactive so that
    // later minimising keeps the plain behaviour.
    EXPECT_FALSE(t.app.tray.init(nullptr));
    EXPECT_FALSE(t.app.tray.active);
}

TEST(DroppedFiles, ConnectionFilesAndUploadsAreRouted) {
    zenth::test::TempDir dir;
    // The extension is in capitals on purpose; the file must still be taken for a connection file
    // and not for an upload.
    const std::string good = dir.file("home.VYN");
    zenth::test::write_file(good, "host=chat.example\nport=7771\nserver_name=Home\n");
    const std::string bad = dir.file("broken.vyn");
    zenth::test::write_file(bad, "nothing here\n");
    const std::string picture = dir.file("cat.png");
    zenth::test::write_file(picture, "png");

    // Each row is the app's state before the drop and what the drop leads to. An `upload_result`
    // of "" means the upload was started; other text is the reason it was refused.
    struct Case {
        const char* name;
        std::string path;
        ConnectionState connection;
        bool dm_mode;
        uint64_t open_dm;
        uint32_t channel;
        int pending_uploads;
        std::string upload_result;
        std::string expected_call;  // "channel", "dm" or ""
        std::string expected_toast;  // "" for none
    };
    // A connection file is read only when not logged in. Other files need a login and a target: in
    // DM mode an open conversation (9) wins over the channel (5), a conversation of 0 means none
    // and falls back to the channel, and with both 0 the drop is ignored without a toast. A
    // running upload is checked before the uploader is called, so that row expects a toast but no
    // call.
    const Case cases[] = {
        {"connection file while logged out", good, ConnectionState::Disconnected, false, 0, 0, 0, "", "",
         "Connection loaded: chat.example"},
        {"connection file while logged in", good, ConnectionState::LoggedIn, false, 0, 5, 0, "", "",
         "Disconnect first to load connection file"},
        {"unreadable connection file", bad, ConnectionState::Disconnected, false, 0, 0, 0, "", "",
         "Failed to parse .vyn file"},
        {"upload while logged out", picture, ConnectionState::Connecting, false, 0, 5, 0, "", "", ""},
        {"upload to the channel", picture, ConnectionState::LoggedIn, false, 0, 5, 0, "", "channel",
         "Uploading cat.png..."},
        {"upload to the open conversation", picture, ConnectionState::LoggedIn, true, 9, 5, 0, "", "dm",
         "Uploading cat.png..."},
        {"DM mode without a conversation falls back to the channel", picture, ConnectionState::LoggedIn, true, 0, 5,
         0, "", "channel", "Uploading cat.png..."},
        {"friends view: nothing selected", picture, ConnectionState::LoggedIn, true, 0, 0, 0, "", "", ""},
        {"upload already running", picture, ConnectionState::LoggedIn, false, 0, 5, 1, "", "",
         "Upload already in progress"},
        {"upload refused", picture, ConnectionState::LoggedIn, false, 0, 5, 0, "File too large", "channel",
         "File too large"},
    };
    for (const Case& c : cases) {
        // A new app for each row, so toasts and pending uploads cannot carry over into the next.
        TestApp t;
        std::string called;
        // Stands in for the real upload and records which route was taken. The returned text
        // decides the toast: "" leads to "Uploading cat.png...", anything else is shown as it is.
        t.app.upload_to_channel = [&](const std::string& p, AppState&, NetworkClient&, bool spoiler) {
            EXPECT_EQ(p, c.path);
            EXPECT_FALSE(spoiler);
            called = "channel";
            return c.upload_result;
        };
        t.app.upload_to_dm = [&](const std::string&, AppState&, NetworkClient&, bool) {
            called = "dm";
            return c.upload_result;
        };
        t.app.state.connection_state = c.connection;
        t.app.state.dm_mode = c.dm_mode;
        t.app.state.open_dm_id = c.open_dm;
        t.app.state.current_channel_id = c.channel;
        // Only the presence of an entry matters here; the key 1 and the empty upload are fillers.
        if (c.pending_uploads) t.app.state.pending_uploads[1] = PendingUpload{};
        t.app.handle_dropped_file(c.path);
        EXPECT_EQ(called, c.expected_call) << c.name;
        if (c.expected_toast.empty()) {
            EXPECT_TRUE(t.app.state.toasts.empty()) << c.name;
        } else {
            ASSERT_EQ(t.app.state.toasts.size(), 1u) << c.name;
            EXPECT_EQ(t.app.state.toasts[0].text, c.expected_toast) << c.name;
        }
    }
}

TEST(DroppedFiles, ConnectionFileFillsTheConnectRequest) {
    zenth::test::TempDir dir;
    const std::string file = dir.file("srv.vyn");
    zenth::test::write_file(file, "host=chat.example\nport=7771\nserver_name=Home\n");
    TestApp t;
    // A new app is not logged in, so the file is accepted. Dropping it does not connect by itself
    // here; it leaves a request in the state, with the port already turned into a number.
    t.app.handle_dropped_file(file);
    ASSERT_TRUE(t.app.state.connect_request.has_value());
    EXPECT_EQ(t.app.state.connect_request->host, "chat.example");
    EXPECT_EQ(t.app.state.connect_request->port, 7771);
    EXPECT_EQ(t.app.state.connect_request->server_name, "Home");
}

TEST(DroppedFiles, PathRules) {
    // The extension is compared without regard to case, must end the path and needs a name before
    // it: "a.vynx" goes on too long, and ".vyn" is all extension.
    const std::pair<const char*, bool> extension[] = {
        {"a.vyn", true}, {"/x/A.VYN", true}, {".vyn", false}, {"vyn", false}, {"a.vynx", false}, {"a.vy", false}};
    for (const auto& [path, is_conn] : extension) EXPECT_EQ(is_connection_file_path(path), is_conn) << path;
    // Both kinds of slash separate folders, whatever system the client runs on. A path ending in a
    // slash has an empty name, so callers must be ready for "".
    const std::pair<const char*, const char*> names[] = {
        {"/home/u/cat.png", "cat.png"}, {"C:\\pics\\dog.jpg", "dog.jpg"}, {"plain.txt", "plain.txt"}, {"dir/", ""}};
    for (const auto& [path, name] : names) EXPECT_EQ(path_file_name(path), name) << path;
}

TEST(DropEvents, BeginAndCompleteTrackTheDrag) {
    TestApp t;
    SDL_Event e{};
    e.type = SDL_DROPBEGIN;
    t.app.handle_drop_event(e);
    EXPECT_TRUE(t.app.state.file_drag_active);
    // No file event came between the two, so the flag follows the end of the drag alone and cannot
    // stay set after a drag that dropped nothing.
    e.type = SDL_DROPCOMPLETE;
    t.app.handle_drop_event(e);
    EXPECT_FALSE(t.app.state.file_drag_active);
}

// Pointers moved through XTest (remote desktops, xdotool) leave SDL's polled global state where the
// last click was; the motion events' position stands in for it until the polled state moves itself.
// A window moved under the pointer changes the polled position (the stale global state less the new
// window position) without any movement of the pointer: the held position stays, shifted by the
// window's step, and a click then lands where the pointer is.
TEST(PointerFromEvents, MotionEventsHoldUntilThePolledPositionMovesOrThePointerLeaves) {
    zenth::test::HeadlessImGui imgui;
    constexpr uint32_t kWindow = 7;
    // Positions are relative to the window that the event names, which is why motions of other
    // windows must be left out.
    auto motion = [](uint32_t window, int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = window;
        e.motion.x = x;
        e.motion.y = y;
        return e;
    };
    SDL_Event leave{};
    leave.type = SDL_WINDOWEVENT;
    leave.window.windowID = kWindow;
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    // Dear ImGui's own mark for "no mouse position".
    const ImVec2 off(-FLT_MAX, -FLT_MAX);
    // The steps run in order on one pointer object, so each begins with what the ones before it
    // left behind.
    struct Step {
        const char* what;
        std::vector<SDL_Event> events;
        ImVec2 polled;  // what the back end read
        ImVec2 seen;    // what the frame sees
        ImVec2 window{0, 0};  // the window's position on the screen, as SDL has it
    };
    // What tells a moved window from a moved pointer is the polled position plus the window's. At
    // (400, 410) with the window at (0, 0), moving it to (40, 30) polls (360, 380): the sum is
    // unchanged, so the held (20, 30) is kept and shifted to (-20, 0). Moving back turns the held
    // (100, 100) into (140, 130). When (500, 500) is polled with the window still, the sum has
    // changed, so the held position is dropped.
    const std::vector<Step> steps = {
        {"no motion yet: the polled position", {}, {100, 100}, {100, 100}},
        {"motion while the polled state is stale", {motion(kWindow, 300, 200)}, {100, 100}, {300, 200}},
        {"a frame without events keeps it", {}, {100, 100}, {300, 200}},
        {"another window's motion is not ours", {motion(8, 5, 5)}, {100, 100}, {300, 200}},
        {"the polled state moved by itself", {}, {400, 410}, {400, 410}},
        {"and stays current afterwards", {}, {400, 410}, {400, 410}},
        {"the newest of several motions", {motion(kWindow, 10, 10), motion(kWindow, 50, 60)}, {400, 410}, {50, 60}},
        {"leaving the window drops it", {leave}, {400, 410}, {400, 410}},
        {"motion again", {motion(kWindow, 20, 30)}, {400, 410}, {20, 30}},
        {"the window moves by (40, 30) under the still pointer", {}, {360, 380}, {-20, 0}, {40, 30}},
        {"a motion in the moved window", {motion(kWindow, 100, 100)}, {360, 380}, {100, 100}, {40, 30}},
        {"the click's frame keeps it", {}, {360, 380}, {100, 100}, {40, 30}},
        {"moved back with the pointer held on the window", {}, {400, 410}, {140, 130}, {0, 0}},
        {"the polled state moves by itself in the moved window", {}, {500, 500}, {500, 500}, {0, 0}},
        {"no focus and no pointer stays so", {}, off, off},
    };
    zenth::client::imgui_compat::PointerFromEvents pointer;
    for (const Step& s : steps) {
        for (const SDL_Event& e : s.events) pointer.note(e, kWindow);
        // The same order as in a frame: the back end writes its polled position first, and `apply`
        // then replaces it or leaves it. Called the other way round, the held position would be
        // overwritten.
        imgui.io().MousePos = s.polled;
        pointer.apply(imgui.io(), s.window);
        EXPECT_EQ(imgui.io().MousePos.x, s.seen.x) << s.what;
        EXPECT_EQ(imgui.io().MousePos.y, s.seen.y) << s.what;
    }
}

}  // namespace
}  // namespace zenth::client::test
