// The test server's link previews and GIF library against raw clients: previews only from the
// table the test gives, every posted .gif gathered into the library with its name and type filled
// in on the message, search by name or tag, tags and removal by an administrator only, and the
// update notice to everyone.
#include <gtest/gtest.h>

#include <chrono>

#include "shared/protocol/messages.hpp"
#include "tests/peer/raw_client_test_support.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {
namespace {

using namespace std::chrono_literals;

LinkPreview preview(const std::string& url, const std::string& title) {
    LinkPreview p;
    p.url = url;
    p.title = title;
    p.description = "about " + title;
    p.site_name = "Example";
    p.image = {1, 2, 3};
    return p;
}

TEST(PreviewsServer, PreviewsComeOnlyFromTheGivenTable) {
    TestUser alice("alice", "alicepass");
    TestServer server({.users = {alice}, .link_previews = {preview("https://example.com/a", "Page A")}});
    ASSERT_TRUE(server.start());
    RawClient c;
    ASSERT_TRUE(connect_and_log_in(c, server.port(), "alice", "alicepass"));

    auto known = answer<LinkPreviewResponse>(c, MSG(LinkPreviewRequest),
                                             payload_of(LinkPreviewRequest{77, 1, "https://example.com/a"}),
                                             MSG(LinkPreviewResponse));
    EXPECT_TRUE(known.ok);
    EXPECT_EQ(known.message_id, 77u);
    EXPECT_EQ(known.preview.title, "Page A");
    EXPECT_EQ(known.preview.image, (std::vector<uint8_t>{1, 2, 3}));

    auto unknown = answer<LinkPreviewResponse>(c, MSG(LinkPreviewRequest),
                                               payload_of(LinkPreviewRequest{78, 1, "https://example.com/b"}),
                                               MSG(LinkPreviewResponse));
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.preview.url, "https://example.com/b");
    EXPECT_TRUE(unknown.preview.title.empty());
    ASSERT_EQ(server.link_preview_requests().size(), 2u);
}

TEST(PreviewsServer, PostedGifsFormTheLibraryWithSearchTagsAndRemoval) {
    TestUser admin("root", "rootpass");
    admin.admin = true;
    TestServer server({.users = {TestUser("alice", "alicepass"), admin},
                       .media = {PeerMediaFile{501, "image/gif", "Dancing Cat.gif", {0x47, 0x49, 0x46}, false, {}},
                                 PeerMediaFile{502, "image/png", "still.png", {1}, false, {}},
                                 PeerMediaFile{503, "image/gif", "wave.GIF", {0x47}, false, {}}}});
    ASSERT_TRUE(server.start());
    RawClient alice, root;
    ASSERT_TRUE(connect_and_log_in(alice, server.port(), "alice", "alicepass"));
    ASSERT_TRUE(connect_and_log_in(root, server.port(), "root", "rootpass"));

    // Posting files by id: the message names them, and the .gif files (any case) join the library.
    SendMessageRequest post;
    post.channel_id = server.channels().front().id;
    post.attachment_ids = {501, 502, 503};
    ASSERT_TRUE(alice.send(MSG(SendMessageRequest), payload_of(post)));
    auto shown = next_of<TextMessageBroadcast>(root, MSG(TextMessageBroadcast));
    ASSERT_EQ(shown.attachments.size(), 3u);
    EXPECT_EQ(shown.attachments[0].file_name, "Dancing Cat.gif");
    EXPECT_EQ(shown.attachments[0].mime_type, "image/gif");
    EXPECT_EQ(shown.attachments[1].mime_type, "image/png");
    next_of<GifLibraryUpdateResponse>(root, MSG(GifLibraryUpdateResponse));
    ASSERT_EQ(server.gif_library().size(), 2u);

    auto all = answer<GifLibrarySearchResponse>(alice, MSG(GifLibrarySearchRequest),
                                                payload_of(GifLibrarySearchRequest{"", 60}), MSG(GifLibrarySearchResponse));
    EXPECT_EQ(all.gifs.size(), 2u);
    EXPECT_FALSE(all.can_edit) << "alice may not manage the library";
    auto cat = answer<GifLibrarySearchResponse>(alice, MSG(GifLibrarySearchRequest),
                                                payload_of(GifLibrarySearchRequest{"CAT", 60}), MSG(GifLibrarySearchResponse));
    ASSERT_EQ(cat.gifs.size(), 1u);
    EXPECT_EQ(cat.gifs[0].media_id, 501u);

    // Tags: refused for alice, taken from the administrator and announced to everyone.
    ASSERT_TRUE(alice.send(MSG(SetGifTagsRequest), payload_of(SetGifTagsRequest{503, "hello bye"})));
    ASSERT_TRUE(root.send(MSG(SetGifTagsRequest), payload_of(SetGifTagsRequest{503, "hello goodbye"})));
    next_of<GifLibraryUpdateResponse>(root, MSG(GifLibraryUpdateResponse));
    auto tagged = answer<GifLibrarySearchResponse>(root, MSG(GifLibrarySearchRequest),
                                                   payload_of(GifLibrarySearchRequest{"goodbye", 60}),
                                                   MSG(GifLibrarySearchResponse));
    ASSERT_EQ(tagged.gifs.size(), 1u);
    EXPECT_EQ(tagged.gifs[0].tags, "hello goodbye");
    EXPECT_TRUE(tagged.can_edit);

    ASSERT_TRUE(root.send(MSG(RemoveGifRequest), payload_of(RemoveGifRequest{501})));
    // Alice has had a notice for every change so far (the post, the tags) and gets one more.
    for (int i = 0; i < 3; ++i) next_of<GifLibraryUpdateResponse>(alice, MSG(GifLibraryUpdateResponse));
    ASSERT_EQ(server.gif_library().size(), 1u);
    EXPECT_EQ(server.gif_library()[0].media_id, 503u);
}

TEST(PreviewsServer, SearchMatchesNameOrAnyTag) {
    GifEntry g;
    g.name = "Party Parrot.gif";
    g.tags = "bird Dance";
    struct Case {
        const char* query;
        bool match;
    } cases[] = {{"", true}, {"parrot", true}, {"DANCE", true}, {"bird", true}, {"cat", false}, {"bird dance", false}};
    for (const Case& c : cases) EXPECT_EQ(gif_matches(g, c.query), c.match) << c.query;
}

}  // namespace
}  // namespace zenth::peer
