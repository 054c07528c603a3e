// AutoMod (rules the server checks every plaintext message against) and Webhooks (incoming URLs that
// post into a channel, outgoing ones that the server calls for each new message of a channel).
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/admin/admin_formats.hpp"
#include "client/admin/admin_panel.hpp"
#include "client/admin/admin_tools.hpp"
#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/state/app_state.hpp"
#include "client/ui/text_box.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"
#include "shared/protocol/messages.hpp"

namespace zenth::client {

namespace {

// Draws the AutoMod and Webhooks sections from AppState and sends what the administrator changes
// as requests. Each section asks for its list once, the first time it is open with its loaded flag
// down, then shows whatever the state holds, including an error text. Rules and webhooks are not
// edited locally: toggles, saves and deletes go out as messages and the lists change when the
// state does. The form inputs are panel members, and one rule form serves both new and edited
// rules, told apart by am_edit_id. The credentials of a new webhook stay in the state until Done
// clears them.
const ImVec4 RED(1.0f, 0.4f, 0.4f, 1.0f);
const ImVec4 ORANGE(1.0f, 0.75f, 0.3f, 1.0f);
const ImVec4 CREATED_GREEN(0.4f, 1.0f, 0.4f, 1.0f);

// Takes the buffer by reference to an array, so its size comes from the type and a plain pointer
// will not compile.
template <size_t N>
void copy_cut(char (&dst)[N], const std::string& src) {
    fill_box_buffer(dst, src);
}

}  // namespace

void AdminPanel::render_automod(AppState& state, NetworkClient& net) {
    if (!section_header("AutoMod", 0, "automod filter keyword spam mention link rule")) return;
    // The flag goes up with the request, not with the answer, so that the request is not repeated
    // on each frame. It therefore does not mean that the rules have arrived.
    if (!state.automod_loaded) {
        net.send(MessageType::AutomodRuleListRequest, AutomodRuleListRequest{});
        state.automod_loaded = true;
    }
    const float scale = ui_scale();
    ImGui::TextWrapped(
        "Rules check plaintext messages. Matches are recorded in the Audit Log (\"AutoMod Hit\"); messages are "
        "not blocked. Moderators are exempt.");
    if (!state.automod_error.empty()) ImGui::TextColored(readable_here(RED), "%s", state.automod_error.c_str());

    for (const AutomodRule& rule : state.automod_rules) {
        ImGui::PushID(static_cast<int>(rule.rule_id));
        // ImGui writes to a copy, since the rule is const here; until the state is updated, the
        // next frame shows the old value again.
        bool enabled = rule.enabled;
        if (ImGui::Checkbox("##on", &enabled)) {
            // The whole rule as listed, only switched; the list changes when the server sends it again.
            SaveAutomodRuleRequest request;
            request.rule = rule;
            request.rule.enabled = enabled;
            net.send(MessageType::SaveAutomodRuleRequest, request);
        }
        ImGui::SameLine();
        ImGui::Text("%s  [%s]", rule.name.c_str(), automod_kind_name(static_cast<int>(rule.kind)));
        ImGui::SameLine();
        if (ImGui::SmallButton("Edit")) {
            // Editing copies the rule into the form and remembers its id. The form is then
            // independent of the list, so a list that is replaced meanwhile does not disturb the
            // typing.
            am_edit_id = rule.rule_id;
            copy_cut(am_name, rule.name);
            am_kind = static_cast<int>(rule.kind);
            copy_cut(am_pattern, rule.pattern);
            // The limit is unsigned on the wire but InputInt needs an int: 4294967295 becomes
            // 2147483647 here, where a plain cast would turn it negative.
            am_max_mentions = static_cast<int>(std::min<uint32_t>(rule.max_mentions, 0x7fffffff));
            am_enabled = rule.enabled;
        }
        ImGui::SameLine();
        if (ImGui::SmallButton("Delete")) {
            DeleteAutomodRuleRequest request;
            request.rule_id = rule.rule_id;
            net.send(MessageType::DeleteAutomodRuleRequest, request);
        }
        ImGui::PopID();
    }

    ImGui::Spacing();
    ImGui::TextDisabled(am_edit_id != 0 ? "Edit rule" : "New rule");
    ImGui::SetNextItemWidth(220.0f * scale);
    input_text("Name##am", am_name, sizeof am_name);
    // The order must follow the values of AutomodRuleKind, because the index is cast to and from
    // that type: 0 is keywords, 1 the mention limit, 2 links.
    static const char* const kinds[] = {"Keywords", "Mention limit", "Links"};
    ImGui::SetNextItemWidth(220.0f * scale);
    ImGui::Combo("Type##am", &am_kind, kinds, 3);
    if (am_kind == 1) {
        ImGui::SetNextItemWidth(120.0f * scale);
        // Clamped as soon as the input changes, since the value is cast to unsigned on saving and
        // a negative one would become huge.
        if (ImGui::InputInt("Max mentions##am", &am_max_mentions, 1, 100)) am_max_mentions = clamp_max_mentions(am_max_mentions);
    } else {
        input_text_multiline("##am_pattern", am_pattern, sizeof am_pattern, ImVec2(420.0f * scale, 70.0f * scale));
        if (am_kind == 0) ImGui::TextDisabled("word, phrase, prefix*, *suffix, *anywhere*  (comma or newline separated)");
        else ImGui::TextDisabled("Allowed domains, e.g. example.com, docs.example.org  (empty = flag every link)");
    }
    ImGui::Checkbox("Enabled##am", &am_enabled);
    if (ImGui::Button(am_edit_id != 0 ? "Save rule##am" : "Add rule##am")) {
        SaveAutomodRuleRequest request;
        // An id of 0 marks a new rule; any other id names the rule that the form was loaded from.
        request.rule.rule_id = am_edit_id;
        request.rule.name = am_name;
        request.rule.kind = static_cast<AutomodRuleKind>(std::clamp(am_kind, 0, 2));
        request.rule.pattern = am_pattern;  // also for a mention limit, whose pattern input is only hidden
        request.rule.max_mentions = static_cast<uint32_t>(am_max_mentions);
        request.rule.enabled = am_enabled;
        net.send(MessageType::SaveAutomodRuleRequest, request);
        // The kind, the limit and the box stay for the next rule.
        am_pattern[0] = 0;
        am_name[0] = 0;
        // Returns the form to new-rule mode, so the next save does not overwrite the rule just
        // edited.
        am_edit_id = 0;
    }
    // Cancel drops the id along with the texts; without that, the next save would still go to the
    // rule being edited.
    if (am_edit_id != 0) {
        ImGui::SameLine();
        if (ImGui::Button("Cancel##am")) {
            am_edit_id = 0;
            am_name[0] = 0;
            am_pattern[0] = 0;
        }
    }
}

// Runs from the list request through the one-time credentials and the existing webhooks to the
// creation form. The config supplies the server host for the URL of an incoming webhook.
void AdminPanel::render_webhooks(AppState& state, NetworkClient& net, ClientConfig& config) {
    if (!section_header("Webhooks", 0, "webhook webhooks integration ci http")) return;
    if (!state.webhooks_loaded) {
        net.send(MessageType::WebhookListRequest, WebhookListRequest{});
        state.webhooks_loaded = true;
    }
    const float scale = ui_scale();
    ImGui::TextDisabled(
        "Incoming: a URL that posts into a channel. Outgoing: the server POSTs each new message of a channel to your URL.");
    if (!state.webhook_endpoint_enabled)
        ImGui::TextColored(readable_here(ORANGE),
                           "The incoming endpoint is off. Set webhook_port in the server config (or run with "
                           "--webhook-port) to accept deliveries.");

    // The one-time credentials: the secret is shown and copied here, and kept nowhere else.
    if (state.created_webhook_id != 0 && !state.created_webhook_secret.empty()) {
        if (!state.created_webhook_url.empty()) {
            ImGui::TextColored(readable_here(CREATED_GREEN), "Outgoing webhook created. Copy its signing secret now: it is not shown again.");
            ImGui::TextWrapped("%s", state.created_webhook_secret.c_str());
            if (ImGui::SmallButton("Copy secret##wh")) ImGui::SetClipboardText(state.created_webhook_secret.c_str());
            ImGui::SameLine();
            if (ImGui::SmallButton("Done##wh")) {
                state.created_webhook_id = 0;
                state.created_webhook_secret.clear();
                // The URL has to go too: left behind, it would make the next incoming webhook look
                // like an outgoing one.
                state.created_webhook_url.clear();
            }
            ImGui::TextDisabled(
                "Check X-Vyn-Signature = \"sha256=\" + HMAC-SHA256(secret, X-Vyn-Timestamp + \".\" + body)");
        } else {
            // Rebuilt each frame from the endpoint's TLS flag and port, the configured host, and
            // the new id and secret; the full URL is not stored in the state.
            const std::string url =
                incoming_webhook_url(state.webhook_endpoint_tls, config.server_host, state.webhook_endpoint_port,
                                     state.created_webhook_id, state.created_webhook_secret);
            ImGui::TextColored(readable_here(CREATED_GREEN), "Webhook created. Copy its URL now: the token is not shown again.");
            ImGui::TextWrapped("%s", url.c_str());
            if (ImGui::SmallButton("Copy URL##wh")) ImGui::SetClipboardText(url.c_str());
            ImGui::SameLine();
            if (ImGui::SmallButton("Done##wh")) {
                state.created_webhook_id = 0;
                state.created_webhook_secret.clear();
            }
            ImGui::TextDisabled("curl -X POST -H \"Content-Type: application/json\" -d '{\"content\":\"hello\"}' <url>");
        }
        ImGui::Spacing();
    }
    if (!state.webhook_error.empty()) ImGui::TextColored(readable_here(RED), "%s", state.webhook_error.c_str());

    for (const WebhookInfo& w : state.webhooks) {
        ImGui::PushID(static_cast<int>(w.webhook_id));
        const std::string channel = channel_label(state, w.channel_id);
        const std::string last_used = format_date(static_cast<int64_t>(w.last_used_at));
        // An outgoing URL marks the direction here as well. Outgoing rows show delivery health,
        // incoming rows their creator and last use.
        if (!w.outgoing_url.empty()) {
            ImGui::Text("Out: %s: %s -> %s", w.name.c_str(), channel.c_str(), w.outgoing_url.c_str());
            ImGui::SameLine();
            const WebhookHealth health = webhook_health(w, last_used);
            if (health.greyed) ImGui::TextDisabled("%s", health.text.c_str());
            else ImGui::TextColored(readable_here(health.colour), "%s", health.text.c_str());
        } else {
            ImGui::Text("In: %s -> %s", w.name.c_str(), channel.c_str());
            ImGui::SameLine();
            ImGui::TextDisabled("by %s, last used %s", w.creator_name.c_str(), last_used.c_str());
        }
        ImGui::SameLine();
        if (ImGui::SmallButton("Delete")) {
            DeleteWebhookRequest request;
            request.webhook_id = w.webhook_id;
            net.send(MessageType::DeleteWebhookRequest, request);
        }
        ImGui::PopID();
    }

    const std::vector<const ChannelInfo*> qualifying = webhook_channels(state.channels);
    // With no channel that qualifies there is nothing to create a webhook for, so the form is left
    // out while the list above stays usable.
    if (qualifying.empty()) return;
    // Checked again each frame, because the channel picked earlier may have gone. The result must
    // be the id of a channel in this list, as chosen is dereferenced below without a null check.
    wh_channel_id = webhook_channel_choice(qualifying, wh_channel_id);
    const ChannelInfo* chosen = nullptr;
    for (const ChannelInfo* c : qualifying)
        if (c->id == wh_channel_id) chosen = c;

    ImGui::Spacing();
    ImGui::SetNextItemWidth(180.0f * scale);
    input_text_with_hint("##wh_name", "Name (e.g. CI)", wh_name, sizeof wh_name);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(180.0f * scale);
    const std::string preview = "#" + chosen->name;
    if (ImGui::BeginCombo("##wh_channel", preview.c_str())) {
        for (const ChannelInfo* c : qualifying) {
            // Scoped by channel id, so two channels with the same name remain separate entries.
            ImGui::PushID(static_cast<int>(c->id));
            const std::string label = "#" + c->name;
            if (ImGui::Selectable(label.c_str(), c->id == wh_channel_id)) wh_channel_id = c->id;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SetNextItemWidth(372.0f * scale);
    input_text_with_hint("##wh_url", "Outgoing URL (leave empty for an incoming webhook)", wh_url, sizeof wh_url);
    ImGui::SameLine();
    // A click with an empty name does nothing. The URL may be empty, which asks for an incoming
    // webhook; the chosen channel is kept for the next one.
    if (ImGui::Button("Create webhook") && wh_name[0] != 0) {
        CreateWebhookRequest request;
        request.channel_id = wh_channel_id;
        request.name = wh_name;
        request.outgoing_url = wh_url;
        net.send(MessageType::CreateWebhookRequest, request);
        wh_name[0] = 0;
        wh_url[0] = 0;
    }
}

}  // namespace zenth::client
