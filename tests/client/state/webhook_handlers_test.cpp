// Webhook list and creation results, and ephemeral replies, delivered as the network would.
#include <gtest/gtest.h>

#include <string>

#include "tests/client/state/deliver.hpp"

namespace zenth::client::test {
namespace {

// Leaving out the url gives a webhook with an empty outgoing_url.
WebhookInfo hook(uint32_t id, const char* name, const char* url = "") {
    WebhookInfo w;
    w.webhook_id = id;
    w.channel_id = 1;
    w.name = name;
    w.outgoing_url = url;
    return w;
}

TEST(WebhookHandlers, AListReplacesWebhooksAndEndpoint) {
    AppState s;
    // The seeded entry must disappear: appending would give three webhooks where two are expected.
    s.webhooks = {hook(9, "old")};
    WebhookListResponse list;
    list.webhooks = {hook(1, "ci"), hook(2, "out", "https://example.com/hook")};
    list.endpoint_enabled = true;
    list.endpoint_port = 8443;
    list.endpoint_tls = true;
    deliver(s, MessageType::WebhookListResponse, list);
    ASSERT_EQ(s.webhooks.size(), 2u);
    EXPECT_EQ(s.webhooks[1].outgoing_url, "https://example.com/hook");
    EXPECT_TRUE(s.webhooks_loaded);
    EXPECT_TRUE(s.webhook_endpoint_enabled);
    EXPECT_EQ(s.webhook_endpoint_port, 8443);
    EXPECT_TRUE(s.webhook_endpoint_tls);
}

TEST(WebhookHandlers, ACreatedWebhookIsAppendedAndAFailureKeepsTheEarlierCredentials) {
    AppState s;
    s.webhooks = {hook(1, "ci")};
    // A leftover error is seeded to show that a successful creation clears it.
    s.webhook_error = "earlier error";
    CreateWebhookResponse made;
    made.success = true;
    made.webhook = hook(7, "deploy", "https://example.com/x");
    made.secret = "s3cret";
    deliver(s, MessageType::CreateWebhookResponse, made);
    ASSERT_EQ(s.webhooks.size(), 2u) << "appended at once, without a new list";
    EXPECT_EQ(s.webhooks.back().webhook_id, 7u);
    // The id, secret and url of the new webhook are also kept in fields of their own, apart from
    // the list.
    EXPECT_EQ(s.created_webhook_id, 7u);
    EXPECT_EQ(s.created_webhook_secret, "s3cret");
    EXPECT_EQ(s.created_webhook_url, "https://example.com/x");
    EXPECT_TRUE(s.webhook_error.empty());

    // A refusal sets the error text and leaves the list and the credentials of webhook 7 as they
    // were.
    CreateWebhookResponse refused;
    refused.success = false;
    refused.error = "Name taken";
    deliver(s, MessageType::CreateWebhookResponse, refused);
    EXPECT_EQ(s.webhook_error, "Name taken");
    EXPECT_EQ(s.created_webhook_id, 7u);
    EXPECT_EQ(s.created_webhook_secret, "s3cret");
    EXPECT_EQ(s.created_webhook_url, "https://example.com/x");
    EXPECT_EQ(s.webhooks.size(), 2u);

    // A payload cut short changes nothing.
    ByteWriter w;
    made.encode(w);
    const size_t before = s.webhooks.size();
    // The payload is the earlier success without its last three bytes. Had it been applied even in
    // part, the list could have grown to three or the error been cleared.
    s.handle_message(to_u16(MessageType::CreateWebhookResponse), w.buffer.data(), w.buffer.size() - 3);
    EXPECT_EQ(s.webhooks.size(), before);
    EXPECT_EQ(s.webhook_error, "Name taken");
}

TEST(WebhookHandlers, TheTwentyFirstEphemeralReplyDropsTheFirst) {
    AppState s;
    // Ids run from 101 to 121 alongside texts 1 to 21, so the last reply must carry 121 in its
    // extra field.
    for (uint32_t i = 1; i <= 21; ++i) {
        EphemeralMessageBroadcast m;
        m.channel_id = 3;
        m.author_name = "bot";
        m.text = "reply " + std::to_string(i);
        m.id = 100 + i;
        deliver(s, MessageType::EphemeralMessageBroadcast, m);
    }
    ASSERT_EQ(s.ephemeral_replies.size(), 20u);
    EXPECT_EQ(s.ephemeral_replies.front().text, "reply 2");
    EXPECT_EQ(s.ephemeral_replies.back().text, "reply 21");
    EXPECT_EQ(s.ephemeral_replies.back().extra, 121u);
    EXPECT_EQ(s.ephemeral_replies.back().channel_id, 3u);
    // With the first reply gone, index 0 holds reply 2 and index 19 holds reply 21, which proves
    // that arrival order is kept without gaps.
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(s.ephemeral_replies[i].text, "reply " + std::to_string(i + 2));
}

}  // namespace
}  // namespace zenth::client::test
