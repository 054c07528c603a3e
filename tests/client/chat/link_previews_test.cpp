// Link previews: the three answer handlers, and the cards under channel messages drawn headless —
// at most three cards for four links, trailing ")." trimmed, one request for two messages with the
// same link, spoiler links skipped, the picture queued once and only where auto-loading allows it,
// descriptions cut on a character boundary, and a click that reaches a fake xdg-open with the
// address as its one argument.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/message_list.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "tests/client/ui/ui_sent_frames.hpp"
#include "tests/support/client/drawn_text.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/client/sample_channel.hpp"
#include "tests/support/fake_programs.hpp"

namespace zenth::client::test {
namespace {

constexpr uint32_t CHANNEL = 1;
constexpr int64_t T0 = 1700000000000;

// Encodes a message into the bytes that handle_message takes, so the tests go through the real
// decoding as well as the handler.
template <class T>
std::vector<uint8_t> payload(const T& m) {
    ByteWriter w;
    m.encode(w);
    return w.buffer;
}

// Delivers a preview answer as the network would. The message id is 1 whichever message holds the
// link, which does no harm because the state files previews by address.
void answer(AppState& state, const std::string& url, const std::string& title, bool ok,
            std::vector<uint8_t> image = {}, const std::string& description = "") {
    LinkPreviewResponse res;
    res.message_id = 1;
    res.channel_id = CHANNEL;
    res.preview.url = url;
    res.preview.title = title;
    res.preview.description = description;
    res.preview.site_name = "Example";
    res.preview.image = std::move(image);
    res.ok = ok;
    const auto bytes = payload(res);
    state.handle_message(to_u16(MessageType::LinkPreviewResponse), bytes.data(), bytes.size());
}

// ---- Handlers ----

TEST(LinkPreviewHandlers, AnswersAreKeptByAddress) {
    AppState state;
    // Filled by hand as if the three had been asked for, so the test can see each answer take its
    // address out again.
    state.link_preview_requests = {"https://a.example/x", "https://b.example/y", "https://c.example/z"};
    // Marked ok but without a title, which counts as a failure; the image bytes that came with it
    // are dropped too.
    answer(state, "https://a.example/x", "", true, {1, 2});
    EXPECT_TRUE(state.link_preview_failures.count("https://a.example/x")) << "no title: no preview";
    EXPECT_FALSE(state.link_previews.count("https://a.example/x"));
    EXPECT_FALSE(state.link_preview_images.count("https://a.example/x"));
    // The opposite case: a title does not help when the answer itself is not ok.
    answer(state, "https://b.example/y", "Title", false);
    EXPECT_TRUE(state.link_preview_failures.count("https://b.example/y"));

    answer(state, "https://c.example/z", "First", true);
    ASSERT_TRUE(state.link_previews.count("https://c.example/z"));
    EXPECT_FALSE(state.link_preview_images.count("https://c.example/z")) << "no image, no entry";
    answer(state, "https://c.example/z", "Second", true, {7, 8, 9});
    EXPECT_EQ(state.link_previews.at("https://c.example/z").title, "Second") << "a later answer replaces";
    EXPECT_TRUE(state.link_previews.at("https://c.example/z").image.empty()) << "the image is kept apart";
    EXPECT_EQ(state.link_preview_images.at("https://c.example/z"), (std::vector<uint8_t>{7, 8, 9}));
    // Failed answers end the wait just as good ones do. An address left here would count as still
    // being asked for.
    EXPECT_TRUE(state.link_preview_requests.empty());

    // A message that does not decode changes nothing.
    const uint8_t junk[] = {1, 2};
    // Two bytes are too few for a preview answer. The address must stay pending, since nothing was
    // learned about it.
    state.link_preview_requests.insert("https://d.example");
    state.handle_message(to_u16(MessageType::LinkPreviewResponse), junk, sizeof junk);
    EXPECT_TRUE(state.link_preview_requests.count("https://d.example"));
}

TEST(GifLibraryHandlers, SearchReplacesAndUpdateMarksStale) {
    AppState state;
    GifLibrarySearchResponse res;
    res.gifs.resize(2);
    res.gifs[0].media_id = 5;
    res.can_edit = true;
    auto bytes = payload(res);
    state.handle_message(to_u16(MessageType::GifLibrarySearchResponse), bytes.data(), bytes.size());
    EXPECT_TRUE(state.gif_library_loaded);
    EXPECT_TRUE(state.gif_library_can_edit);
    ASSERT_EQ(state.gif_library.size(), 2u);
    // Fewer entries and no right to edit this time, which shows that an answer replaces both the
    // list and the flag instead of adding to them.
    res.gifs.resize(1);
    res.can_edit = false;
    bytes = payload(res);
    state.handle_message(to_u16(MessageType::GifLibrarySearchResponse), bytes.data(), bytes.size());
    EXPECT_FALSE(state.gif_library_can_edit);
    EXPECT_EQ(state.gif_library.size(), 1u);
    EXPECT_FALSE(state.gif_library_stale);
    // The byte's value makes no difference: both ends of its range mark the library stale. The
    // flag is reset in each round so the second cannot pass on the first one's result.
    for (uint8_t b : {0, 255}) {
        state.gif_library_stale = false;
        bytes = payload(GifLibraryUpdateResponse{b});
        state.handle_message(to_u16(MessageType::GifLibraryUpdateResponse), bytes.data(), bytes.size());
        EXPECT_TRUE(state.gif_library_stale) << int{b};
    }
}

TEST(LinkPreviewCards, SizesAndTheUtf8SafeDescriptionCut) {
    // With 800 to spare the width stops at 420; with 300 the card takes 20 less, 280.
    const LinkPreviewCardSize text_only = link_preview_card_size(800, false, 1.0f);
    EXPECT_EQ(text_only.width, 420.0f);
    EXPECT_EQ(text_only.height, 80.0f);
    const LinkPreviewCardSize pictured = link_preview_card_size(300, true, 1.0f);
    EXPECT_EQ(pictured.width, 280.0f);
    EXPECT_EQ(pictured.height, 100.0f);
    // Only the picture grows with the scale: 90 * 2 + 10 = 190, against 90 + 10 = 100 at scale 1.
    EXPECT_EQ(link_preview_card_size(800, true, 2.0f).height, 190.0f) << "a 180 px picture + 10";

    // Exactly at the limit nothing is cut. Above it the three dots count towards the 200 bytes, so
    // 197 bytes of text remain.
    EXPECT_EQ(shorten_utf8(std::string(200, 'd'), 200), std::string(200, 'd'));
    EXPECT_EQ(shorten_utf8(std::string(300, 'd'), 200), std::string(197, 'd') + "...");
    // A two-byte character across the 197-byte cut is left out whole.
    const std::string accented = std::string(196, 'd') + "\xC3\xA9" + std::string(50, 'e');
    EXPECT_EQ(shorten_utf8(accented, 200), std::string(196, 'd') + "...");
}

// ---- Drawn cards ----

class CardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        sample::open_channel(state, CHANNEL);
        install_message_media(panel);
        // A fixed tick count and an opener that records addresses keep the tests independent of
        // real time and stop clicks from starting a browser.
        panel.ticks = [] { return 1000u; };
        panel.open_url = [this](const std::string& url) { opened.push_back(url); };
    }
    // The time follows from the id, one second per step, so messages posted with rising ids are
    // also in order of time.
    void post(uint64_t id, const std::string& text, uint32_t author = sample::ALICE_ID) {
        TextMessageBroadcast m = sample::message(id, CHANNEL, author, T0 + static_cast<int64_t>(id) * 1000);
        m.text = text;
        state.add_channel_message(m, false);
    }
    // Draws the panel inside a child window, as the list expects to be placed; the cards are then
    // children of that window, and card() finds them by the tail of their names.
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 700));
            ImGui::Begin("Main", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::BeginChild("##Messages", ImVec2(0, 0), true);
            panel.render(state, net, config);
            ImGui::EndChild();
            ImGui::End();
        };
    }
    // Every preview request sent so far, in order; like the frames themselves, the list grows over
    // the whole test.
    std::vector<LinkPreviewRequest> requests() {
        std::vector<LinkPreviewRequest> out;
        for (const SentFrame& f : sent_frames(net))
            if (f.type == to_u16(MessageType::LinkPreviewRequest)) out.push_back(decode_sent<LinkPreviewRequest>(f));
        return out;
    }
    ImGuiWindow* card(uint64_t message_id, int i) {
        // Child windows are named "<parent>/<name>_<id>".
        const std::string part = "/##lp_" + std::to_string(message_id) + "_" + std::to_string(i) + "_";
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string(w->Name).find(part) != std::string::npos) return w;
        return nullptr;
    }

    zenth::test::HeadlessImGui imgui{1280, 720};
    AppState state;
    NetworkClient net;
    ClientConfig config;
    MessagePanel panel;
    std::vector<std::string> opened;
};

TEST_F(CardsTest, OneRequestPerAddressAndAtMostThreeCards) {
    post(1, "see https://one.example/a https://two.example/b https://three.example/c https://four.example/d");
    post(2, "again (https://one.example/a). and ||https://secret.example/s|| too");
    imgui.frame(body());
    // The addresses are still unanswered in this second frame, so a panel that did not remember
    // its requests would send them again.
    imgui.frame(body());
    const auto sent = requests();
    std::vector<std::string> urls;
    for (const auto& r : sent) urls.push_back(r.url);
    EXPECT_EQ(urls, (std::vector<std::string>{"https://one.example/a", "https://two.example/b", "https://three.example/c"}))
        << "three links of the first message; the second's link is already asked, its spoiler link never";
    // The request names the message that showed the link first, although message 2 holds the same
    // address.
    EXPECT_EQ(sent[0].message_id, 1u);
    EXPECT_EQ(sent[0].channel_id, CHANNEL);

    // The fourth address is answered although it was never asked for. With its preview at hand,
    // the missing fourth card can only come from the limit of three.
    for (const char* url : {"https://one.example/a", "https://two.example/b", "https://three.example/c",
                            "https://four.example/d"})
        answer(state, url, std::string("Title of ") + url, true);
    imgui.frame(body());
    imgui.frame(body());
    EXPECT_NE(card(1, 0), nullptr);
    EXPECT_NE(card(1, 2), nullptr);
    EXPECT_EQ(card(1, 3), nullptr) << "the fourth link has no card";
    EXPECT_NE(card(2, 0), nullptr) << "the second message shares the first one's preview";
    // The only other link in message 2 is inside a spoiler, so there is no second card.
    EXPECT_EQ(card(2, 1), nullptr);
    EXPECT_EQ(requests().size(), 3u) << "no request after the answers";
}

TEST_F(CardsTest, PicturesAreQueuedOnceAndOnlyWhereAutoloadingAllows) {
    state.media_autoload_mode = 2;  // "Never"
    post(1, "https://pic.example/page");
    imgui.frame(body());
    // The three bytes are no real picture. That is enough here, because the panel just queues them
    // and nothing in this test decodes them.
    answer(state, "https://pic.example/page", "Pictured", true, {1, 2, 3}, std::string(300, 'x'));
    imgui.frame(body());
    imgui.frame(body());
    ASSERT_NE(card(1, 0), nullptr);
    // The image has arrived, but the mode forbids loading it, so the card keeps the 80 pixels of a
    // text card.
    EXPECT_EQ(card(1, 0)->Size.y, 80.0f) << "text only";
    EXPECT_TRUE(state.link_preview_decode_queue.empty());
    const std::string shown = zenth::test::drawn_text(card(1, 0)->Name);
    EXPECT_NE(shown.find("Pictured"), std::string::npos);
    EXPECT_NE(shown.find("..."), std::string::npos);
    EXPECT_EQ(shown.find(std::string(198, 'x')), std::string::npos) << "the description is cut at 197 bytes";

    // The mode is read while drawing, so a preview that is already stored gets its picture without
    // a new answer from the server.
    state.media_autoload_mode = 0;
    imgui.frame(body());
    imgui.frame(body());
    EXPECT_EQ(card(1, 0)->Size.y, 100.0f) << "room for the picture";
    // Two frames were drawn since the mode changed, so a card that queued its picture on every
    // frame would show up here as two entries.
    ASSERT_EQ(state.link_preview_decode_queue.size(), 1u) << "queued once for the texture step";
    EXPECT_EQ(state.link_preview_decode_queue[0].url, "https://pic.example/page");

    // The texture step made its texture: it is drawn and its use noted.
    state.link_preview_decode_queue.clear();
    // 77 is an invented handle with a size of 120 x 90; the headless frame needs no real texture
    // behind it.
    state.link_preview_textures["https://pic.example/page"] = {reinterpret_cast<ImTextureID>(intptr_t{77}), 120, 90};
    // Sets the time that the next frame sees, so the noted moment of use can be compared exactly.
    ManualClock clock(T0 + 500000);
    imgui.frame(body());
    EXPECT_EQ(state.link_preview_last_drawn.at("https://pic.example/page"), T0 + 500000);
}

TEST_F(CardsTest, AClickOpensTheLinkInTheBrowserWithTheAddressAsItsOneArgument) {
    zenth::test::FakePrograms fakes;
    fakes.add_recording("xdg-open", "");
    // With no opener set, the panel falls back to open_in_browser, which runs the recording
    // xdg-open.
    panel.open_url = nullptr;  // the real opener
    // Holds characters that a shell would act on: '&', ';', quotes and "$(...)". If the address
    // went through a shell it would arrive split or changed, not as one equal argument.
    const std::string url = "https://site.example/a?q=1&b=$(id);x='y'";
    post(1, "look " + url + " now");
    imgui.frame(body());
    answer(state, url, "Site", true);
    imgui.frame(body());
    imgui.frame(body());
    ImGuiWindow* c = card(1, 0);
    ASSERT_NE(c, nullptr);
    // A point 30 pixels in from the card's corner, so the click lands on the card itself and not
    // on the link in the message text.
    imgui.click(ImVec2(c->Pos.x + 30, c->Pos.y + 30), body());
    std::vector<std::vector<std::string>> calls;
    // The program runs as a separate process, so its record appears some time after the click. The
    // loop stops at the first call and gives up after 200 * 25 ms, which is 5 seconds.
    for (int i = 0; i < 200 && calls.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        calls = fakes.calls("xdg-open");
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{url}));
    // Addresses that are not web links never reach the opener.
    open_in_browser("file:///etc/passwd");
    // Starts with a dash, so xdg-open would take it for an option and not for an address.
    open_in_browser("-h");
    // A call that must not happen cannot be waited for, so the test allows 200 ms for a wrong one
    // to appear before it counts again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fakes.calls("xdg-open").size(), 1u);
}

}  // namespace
}  // namespace zenth::client::test
