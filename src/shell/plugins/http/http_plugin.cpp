// "plugin:http": requests from the pages within the grant's URL scope. fetch prepares
// a request, fetch_send starts it and answers the head, fetch_read_body hands the
// body out piece by piece, fetch_cancel / fetch_cancel_body stop it at any point.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>

#include "shell/app.hpp"
#include "shell/base64.hpp"
#include "shell/bridge/args.hpp"
#include "shell/plugins/http/http_engine.hpp"
#include "shell/plugins/opener/url_scope.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {

using http::Engine;
using http::RequestSpec;

// Tests for an HTTP token, the form a method or header name must have: "X-Trace" passes, while "X
// Trace" and the empty string fail. The characters are read as unsigned because std::isalnum is
// undefined for negative values.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
      return false;
  return true;
}

// CR or LF would end the header line and begin another, and a NUL would cut the value short in a C
// string. An empty value passes, as do tabs and bytes above 127.
bool is_header_value(std::string_view s) {
  for (unsigned char c : s)
    if (c == '\r' || c == '\n' || c == 0) return false;
  return true;
}

// Checks the fields one after another and returns at the first failure, so no partly filled spec
// gets out. An optional field that is absent or null leaves the RequestSpec default in place.
Result<RequestSpec> read_client_config(const Json& config, const Json& scope, const HeldImages& held) {
  const std::string command = "plugin:http|fetch";
  auto bad = [&](std::string_view reason) { return make_error(invalid_args_text("clientConfig", command, reason)); };
  if (!config.is_object()) return bad(invalid_type(config, "struct ClientConfig").message);
  RequestSpec spec;
  if (!config.contains("url") || !config["url"].is_string()) return bad("missing field `url`");
  spec.url = config["url"].get<std::string>();
  // Before anything of the request is built: a refused address costs nothing.
  if (!scope::url_allowed(scope, spec.url)) return make_error("url not allowed on the configured scope: " + spec.url);
  if (config.contains("method") && !config["method"].is_null()) {
    if (!config["method"].is_string()) return bad("invalid type for `method`, expected a string");
    spec.method = config["method"].get<std::string>();
    // Upper-cased before the token check, so "patch" goes out as "PATCH" and a refusal quotes the
    // upper-cased form.
    for (auto& c : spec.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (!is_token(spec.method)) return make_error("Invalid HTTP method: " + spec.method);
  if (config.contains("headers") && !config["headers"].is_null()) {
    const Json& headers = config["headers"];
    if (!headers.is_array()) return bad("invalid type for `headers`, expected a sequence of [name, value]");
    for (const auto& h : headers) {
      if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
        return bad("invalid type for `headers`, expected a sequence of [name, value]");
      auto name = h[0].get<std::string>();
      auto value = h[1].get<std::string>();
      if (!is_token(name)) return make_error("Invalid header name: " + name);
      if (!is_header_value(value)) return make_error("Invalid value for header " + name);
      // Appended rather than keyed by name, so a repeated header keeps each of its values, in the
      // order the page gave them.
      spec.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (config.contains("omitHeaders") && !config["omitHeaders"].is_null()) {
    auto names = decode_as<std::vector<std::string>>(config["omitHeaders"]);
    if (!names) return bad(names.message());
    for (const auto& name : *names)
      if (!is_token(name)) return make_error("Invalid header name: " + name);
    spec.omitted_headers = std::move(*names);
  }
  if (config.contains("data") && !config["data"].is_null()) {
    if (!config["data"].is_string()) return bad("invalid type for `data`, expected a base64 string");
    auto body = base64_decode(config["data"].get<std::string>());
    if (!body) return bad("`data` is not valid base64");
    spec.body = std::move(*body);
  }
  // Screenshots the back end holds, named by the page: their references in the body
  // become the pictures' base64, so the megabytes never cross the bridge.
  if (config.contains("heldImages") && !config["heldImages"].is_null()) {
    auto ids = decode_as<std::vector<std::string>>(config["heldImages"]);
    if (!ids) return bad(ids.message());
    // Has to come after `data`, since the references are replaced in the decoded body. An empty
    // list leaves the body as it was, possibly absent; a list with ids always sets one, starting
    // from empty text when there was no `data`.
    if (!ids->empty()) {
      auto filled = put_held_images(held, spec.body.value_or(""), *ids);
      if (!filled) return filled.error();
      spec.body = std::move(*filled);
    }
  }
  if (config.contains("compressed") && !config["compressed"].is_null()) {
    if (!config["compressed"].is_boolean()) return bad("invalid type for `compressed`, expected a boolean");
    spec.compressed = config["compressed"].get<bool>();
  }
  if (config.contains("maxRedirections") && !config["maxRedirections"].is_null()) {
    auto max = decode_as<long>(config["maxRedirections"]);
    // -1 lifts the limit and 0 makes the redirect itself the answer; -2, or a value that does not
    // decode as a long, is refused.
    if (!max || *max < -1) return bad("invalid value for `maxRedirections`, expected a whole number from -1 up");
    spec.max_redirects = *max;
  }
  if (config.contains("redirectProtocols") && !config["redirectProtocols"].is_null()) {
    auto schemes = decode_as<std::vector<std::string>>(config["redirectProtocols"]);
    if (!schemes) return bad(schemes.message());
    // Only http and https, as for every transfer; none left means no redirect is followed.
    std::string allowed;
    // Walking the fixed pair instead of the page's list drops unknown schemes and duplicates and
    // settles the order: ["https", "ftp", "http"] gives "http,https", and ["ftp"] gives nothing.
    for (const char* s : {"http", "https"})
      if (std::find(schemes->begin(), schemes->end(), s) != schemes->end()) allowed += (allowed.empty() ? "" : ",") + std::string(s);
    // Runs after `maxRedirections` was read, so an empty result overrides even a limit of 5 or -1.
    if (allowed.empty())
      spec.max_redirects = 0;
    else
      spec.redirect_protocols = allowed;
  }
  if (config.contains("connectTimeout") && !config["connectTimeout"].is_null()) {
    auto ms = decode_as<std::uint64_t>(config["connectTimeout"]);
    if (!ms) return bad(ms.message());
    // 0 keeps the default of 30000 ms, and 7200000 is cut to 3600000, one hour. The cut is made on
    // the unsigned value, before it becomes the signed count of a chrono duration.
    if (*ms > 0) spec.connect_timeout = std::chrono::milliseconds(std::min<std::uint64_t>(*ms, 3'600'000));
  }
  spec.url = scope::normalize_scheme(spec.url);
  return spec;
}

// Headers go out as [name, value] pairs, not as an object, so that repeated names such as
// set-cookie and the arrival order survive. `rid` is the body's id, the one fetch_read_body
// accepts.
Json head_json(const http::ResponseHead& head, std::uint64_t body_rid) {
  Json headers = Json::array();
  for (const auto& [n, v] : head.headers) headers.push_back(Json::array({n, v}));
  Json out = Json::object();
  out["status"] = head.status;
  out["statusText"] = head.status_text;
  out["url"] = head.url;
  out["headers"] = std::move(headers);
  out["rid"] = body_rid;
  return out;
}

class HttpPlugin final : public Plugin {
 public:
  HttpPlugin() {
    declare("fetch", [this](Invoke& invoke, App& app) { fetch(invoke, app); });
    declare("fetch_send", on_rid([this](std::uint64_t rid, Responder r) { send(rid, std::move(r)); }));
    declare("fetch_read_body", on_rid([this](std::uint64_t rid, Responder r) { read_body(rid, std::move(r)); }));
    // Both cancel commands share one handler, because after the send the request id and the body
    // id lead to the same Request.
    declare("fetch_cancel", on_rid([this](std::uint64_t rid, Responder r) { cancel(rid, std::move(r)); }));
    declare("fetch_cancel_body", on_rid([this](std::uint64_t rid, Responder r) { cancel(rid, std::move(r)); }));
  }
  std::string name() const override { return "http"; }

  Status init(App&) override {
    // The engine exists only from here on; send, read_body and the cancelling paths use it without
    // a null check, so init must come before any of them.
    engine_ = std::make_shared<Engine>();
    return ok();
  }

 private:
  // Nothing goes over the network yet: the checked spec is parked under a new id until fetch_send.
  // Arguments are read before the lock is taken, and a refused call uses up no id.
  void fetch(Invoke& invoke, App& app) {
    Args args(invoke);
    auto config = args.required<Json>("clientConfig");
    if (!config) return invoke.responder.reject(config.message());
    auto spec = read_client_config(*config, invoke.scope, app.held_images());
    if (!spec) return invoke.responder.reject(spec.message());
    auto req = std::make_shared<Request>();
    req->spec = std::move(*spec);
    req->window = invoke.window_label;
    std::lock_guard lock(state_->mutex);
    const std::uint64_t rid = state_->next_rid++;
    state_->requests[rid] = req;
    invoke.responder.resolve(rid);
  }

  // A command on the request or body `rid`.
  template <class Op>
  static CommandBody on_rid(Op op) {
    // The responder is moved into `op`, which from then on has to answer the call; only a missing
    // or malformed rid is answered here.
    return [op](Invoke& invoke, App&) {
      auto rid = Args(invoke).required<std::uint64_t>("rid");
      if (!rid) return invoke.responder.reject(rid.message());
      op(*rid, std::move(invoke.responder));
    };
  }

  struct Request {
    std::string window;               // whose page asked
    std::optional<RequestSpec> spec;  // until sent
    // 0 means no transfer to stop; cancel and page_gone test for it.
    std::uint64_t transfer = 0;
    std::uint64_t request_rid = 0;
    // Stays 0 until the send. Ids start at 1, so 0 never matches a real one and read_body refuses
    // a request that was not sent.
    std::uint64_t body_rid = 0;
  };
  // Shared with the engine's callbacks, which may outlive a call.
  struct State {
    std::mutex mutex;
    std::uint64_t next_rid = 1;
    std::map<std::uint64_t, std::shared_ptr<Request>> requests;  // by request rid and body rid

    // Takes the mutex itself, so a caller must not already hold it. Erasing an id that is already
    // gone does nothing, which lets a cancel and a finishing transfer both call this.
    void forget(const Request& r) {
      std::lock_guard lock(mutex);
      requests.erase(r.request_rid);
      requests.erase(r.body_rid);
    }
  };

  // Hands back a shared_ptr copy, so the Request stays alive for the caller even if another thread
  // erases its entry meanwhile.
  std::shared_ptr<Request> find(std::uint64_t rid) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->requests.find(rid);
    return it == state_->requests.end() ? nullptr : it->second;
  }

  void send(std::uint64_t rid, Responder responder) {
    std::shared_ptr<Request> req;
    RequestSpec spec;
    std::uint64_t body_rid = 0;
    {
      std::lock_guard lock(state_->mutex);
      auto it = state_->requests.find(rid);
      // An entry without a spec was already sent, so a second fetch_send on the same id, or one on
      // a body id, is refused like an unknown id.
      if (it == state_->requests.end() || !it->second->spec) return responder.reject("Request not found");
      req = it->second;
      spec = std::move(*req->spec);
      // Moving out of the optional's value leaves the optional engaged; the reset is what marks
      // the request as sent.
      req->spec.reset();
      req->request_rid = rid;
      body_rid = state_->next_rid++;
      req->body_rid = body_rid;
      // One Request now sits under two ids: if fetch gave 1 and no other id was handed out since,
      // the body gets 2.
      state_->requests[body_rid] = req;
    }
    // std::function needs a callable that can be copied; sharing the responder meets that without
    // copying it.
    auto shared = std::make_shared<Responder>(std::move(responder));
    std::weak_ptr<State> state = state_;
    // Started outside the locked block, since the failure callback takes the same mutex through
    // forget. The weak pointer keeps a late callback from prolonging the state's life; if the
    // state is gone, only the clean-up is skipped and the page still gets its answer.
    req->transfer = engine_->start(std::move(spec), [shared, req, body_rid, state](Result<http::ResponseHead> head) {
      if (!head) {
        if (auto s = state.lock()) s->forget(*req);
        return shared->reject(head.message());
      }
      shared->resolve(head_json(*head, body_rid));
    });
  }

  void read_body(std::uint64_t rid, Responder responder) {
    auto req = find(rid);
    // The map also holds the request id, so the comparison makes the body id the only one that
    // reads.
    if (!req || req->body_rid != rid) return responder.reject("Request not found");
    auto shared = std::make_shared<Responder>(std::move(responder));
    std::weak_ptr<State> state = state_;
    engine_->read(req->transfer, [shared, req, state](Result<http::BodyPiece> piece) {
      // A failure or the last piece drops both ids, so a further read answers "Request not found".
      // The last piece is still delivered below, with any data it carries.
      if (!piece || piece->done)
        if (auto s = state.lock()) s->forget(*req);
      if (!piece) return shared->reject(piece.message());
      Json out = Json::object();
      // Body bytes need not be valid UTF-8, which JSON strings require, hence base64.
      out["data"] = base64_encode(piece->data);
      out["done"] = piece->done;
      shared->resolve(std::move(out));
    });
  }

  void cancel(std::uint64_t rid, Responder responder) {
    if (auto req = find(rid)) {
      state_->forget(*req);
      if (req->transfer) engine_->cancel(req->transfer);
    }
    // An unknown or finished id resolves too, so a page may cancel late or twice without an error.
    responder.resolve(nullptr);
  }

  // A gone page reads no answer: its requests stop, so the servers see their connections close.
  void page_gone(const std::string& window_label) override {
    std::set<std::shared_ptr<Request>> gone;  // each under its request rid and its body rid
    {
      std::lock_guard lock(state_->mutex);
      for (auto it = state_->requests.begin(); it != state_->requests.end();) {
        if (it->second->window != window_label) {
          ++it;
          continue;
        }
        // Only collected under the lock; the transfers are cancelled after it is released, because
        // their callbacks may call forget, which locks the same mutex. The set makes a request
        // found under two ids count once.
        gone.insert(it->second);
        it = state_->requests.erase(it);
      }
    }
    for (const auto& req : gone)
      if (req->transfer) engine_->cancel(req->transfer);
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::shared_ptr<Engine> engine_;
};

}  // namespace

std::unique_ptr<Plugin> make_http_plugin() { return std::make_unique<HttpPlugin>(); }

}  // namespace halvora::shell::plugins
