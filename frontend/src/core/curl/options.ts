// Which of curl's options take a value, as curl 7.88 lists them (`curl --help all`). A flag read
// as taking a value would swallow the next word, often the URL, so the list is curl's own.

const LONG_FLAGS = new Set(
  `anyauth append basic cert-status compressed compressed-ssh create-dirs crlf digest disable
  disable-eprt disable-epsv disallow-username-in-url doh-cert-status doh-insecure fail fail-early
  fail-with-body false-start form-escape ftp-create-dirs ftp-pasv ftp-pret ftp-skip-pasv-ip
  ftp-ssl-ccc ftp-ssl-control get globoff haproxy-protocol head http0.9 http1.0 http1.1 http2
  http2-prior-knowledge http3 http3-only ignore-content-length include insecure ipv4 ipv6
  junk-session-cookies list-only location location-trusted mail-rcpt-allowfails manual metalink
  negotiate netrc netrc-optional next no-alpn no-buffer no-clobber no-keepalive no-npn
  no-progress-meter no-sessionid ntlm ntlm-wb parallel parallel-immediate path-as-is post301 post302
  post303 progress-bar proxy-anyauth proxy-basic proxy-digest proxy-insecure proxy-negotiate
  proxy-ntlm proxy-ssl-allow-beast proxy-ssl-auto-client-cert proxy-tlsv1 proxytunnel raw
  remote-header-name remote-name remote-name-all remote-time remove-on-error retry-all-errors
  retry-connrefused sasl-ir show-error silent socks5-basic socks5-gssapi socks5-gssapi-nec ssl
  ssl-allow-beast ssl-auto-client-cert ssl-no-revoke ssl-reqd ssl-revoke-best-effort sslv2 sslv3
  styled-output suppress-connect-headers tcp-fastopen tcp-nodelay tftp-no-options tlsv1 tlsv1.0
  tlsv1.1 tlsv1.2 tlsv1.3 tr-encoding trace-time use-ascii verbose version xattr`.split(/\s+/),
);

const LONG_VALUES = new Set(
  `abstract-unix-socket alt-svc aws-sigv4 cacert capath cert cert-type ciphers config
  connect-timeout connect-to continue-at cookie cookie-jar create-file-mode crlfile curves data
  data-ascii data-binary data-raw data-urlencode delegation dns-interface dns-ipv4-addr
  dns-ipv6-addr dns-servers doh-url dump-header egd-file engine etag-compare etag-save
  expect100-timeout form form-string ftp-account ftp-alternative-to-user ftp-method ftp-port
  ftp-ssl-ccc-mode happy-eyeballs-timeout-ms header help hostpubmd5 hostpubsha256 hsts interface
  json keepalive-time key key-type krb libcurl limit-rate local-port login-options mail-auth
  mail-from mail-rcpt max-filesize max-redirs max-time netrc-file noproxy oauth2-bearer output
  output-dir parallel-max pass pinnedpubkey preproxy proto proto-default proto-redir proxy
  proxy-cacert proxy-capath proxy-cert proxy-cert-type proxy-ciphers proxy-crlfile proxy-header
  proxy-key proxy-key-type proxy-pass proxy-pinnedpubkey proxy-service-name proxy-tls13-ciphers
  proxy-tlsauthtype proxy-tlspassword proxy-tlsuser proxy-user proxy1.0 pubkey quote random-file
  range rate referer request request-target resolve retry retry-delay retry-max-time sasl-authzid
  service-name socks4 socks4a socks5 socks5-gssapi-service socks5-hostname speed-limit speed-time
  stderr telnet-option tftp-blksize time-cond tls-max tls13-ciphers tlsauthtype tlspassword
  tlsuser trace trace-ascii unix-socket upload-file url url-query user user-agent write-out`.split(/\s+/),
);

const SHORT_FLAGS: Record<string, string> = {
  "#": "progress-bar",
  "0": "http1.0",
  "1": "tlsv1",
  "2": "sslv2",
  "3": "sslv3",
  "4": "ipv4",
  "6": "ipv6",
  ":": "next",
  B: "use-ascii",
  G: "get",
  I: "head",
  J: "remote-header-name",
  L: "location",
  M: "manual",
  N: "no-buffer",
  O: "remote-name",
  R: "remote-time",
  S: "show-error",
  V: "version",
  Z: "parallel",
  a: "append",
  f: "fail",
  g: "globoff",
  i: "include",
  j: "junk-session-cookies",
  k: "insecure",
  l: "list-only",
  n: "netrc",
  p: "proxytunnel",
  q: "disable",
  s: "silent",
  v: "verbose",
};

// The short options that take a value, by their long name.
const SHORT_VALUES: Record<string, string> = {
  A: "user-agent",
  C: "continue-at",
  D: "dump-header",
  E: "cert",
  F: "form",
  H: "header",
  K: "config",
  P: "ftp-port",
  Q: "quote",
  T: "upload-file",
  U: "proxy-user",
  X: "request",
  Y: "speed-limit",
  b: "cookie",
  c: "cookie-jar",
  d: "data",
  e: "referer",
  h: "help",
  m: "max-time",
  o: "output",
  r: "range",
  t: "telnet-option",
  u: "user",
  w: "write-out",
  x: "proxy",
  y: "speed-time",
  z: "time-cond",
};

/**
 * A flag is switched on or off ("--no-silent"); `name` is always the table's own spelling, so
 * "--no-head" is the flag "head" switched off and "--buffer" the flag "no-buffer" switched off.
 */
export type OptionKind = { kind: "flag"; name: string; on: boolean } | { kind: "value"; name: string } | { kind: "unknown" };

/** A long option as written ("--silent") → what it is, under its long name without dashes. */
export function longOption(written: string): OptionKind {
  const name = written.slice(2);
  if (LONG_VALUES.has(name)) return { kind: "value", name };
  if (LONG_FLAGS.has(name)) return { kind: "flag", name, on: true };
  // Every flag can be switched off with "no-", and the "no-" ones on without it.
  if (name.startsWith("no-") && LONG_FLAGS.has(name.slice(3))) return { kind: "flag", name: name.slice(3), on: false };
  if (LONG_FLAGS.has("no-" + name)) return { kind: "flag", name: "no-" + name, on: false };
  return { kind: "unknown" };
}

/** A short option letter → what it is, under its long name. */
export function shortOption(letter: string): OptionKind {
  if (letter in SHORT_VALUES) return { kind: "value", name: SHORT_VALUES[letter] };
  if (letter in SHORT_FLAGS) return { kind: "flag", name: SHORT_FLAGS[letter], on: true };
  return { kind: "unknown" };
}

/** Every option of the table, by its long name. */
export const CURL_OPTIONS: readonly string[] = [...LONG_FLAGS, ...LONG_VALUES];

// What a provider template makes of each option of the table. Nothing is read and dropped:
// - done: the request is what curl sends with it (the parser acts on it, refusing it in the lines
//   where curl would send otherwise), or curl itself does nothing with it on an HTTP request
//   (other protocols; a setting of a proxy, certificate or login scheme that is refused or
//   absent), and neither does the template;
// - refused: by name, with what a template cannot do (refusals.ts words it); also those with
//   which curl sends nothing at all (-V, --http3) or another protocol (HTTP/1.0, IPv6 only);
// - local: it changes only curl's own side, its output and files, progress, retries, timing and
//   how it connects (TLS versions, its checks of the server): what the provider reads is the
//   same, so it is accepted with no effect (noEffectOptions.test.ts holds each against curl).
const words = (text: string) => new Set(text.trim().split(/\s+/));

const DONE_ON_REQUEST = words(`basic compressed cookie data data-ascii data-binary data-raw data-urlencode
  disallow-username-in-url form form-string get globoff head header json location oauth2-bearer
  path-as-is range referer request url url-query user user-agent
  proto proto-redir max-redirs cookie-jar http2 crlf use-ascii`);

const DONE_NOTHING_ON_HTTP = words(`append compressed-ssh disable-eprt disable-epsv ftp-account
  ftp-alternative-to-user ftp-create-dirs ftp-method ftp-pasv ftp-port ftp-pret ftp-skip-pasv-ip
  ftp-ssl-ccc ftp-ssl-ccc-mode ftp-ssl-control hostpubmd5 hostpubsha256 krb list-only login-options
  mail-auth mail-from mail-rcpt mail-rcpt-allowfails pubkey quote sasl-authzid sasl-ir ssl ssl-reqd
  telnet-option tftp-blksize tftp-no-options
  noproxy proxy-anyauth proxy-basic proxy-cacert proxy-capath proxy-cert proxy-cert-type
  proxy-ciphers proxy-crlfile proxy-digest proxy-header proxy-insecure proxy-key proxy-key-type
  proxy-negotiate proxy-ntlm proxy-pass proxy-pinnedpubkey proxy-service-name
  proxy-ssl-allow-beast proxy-ssl-auto-client-cert proxy-tls13-ciphers
  proxy-tlspassword proxy-tlsuser proxy-tlsv1 proxy-user proxytunnel socks5-basic socks5-gssapi
  socks5-gssapi-nec socks5-gssapi-service
  cert-type key-type pass delegation service-name tlsauthtype doh-cert-status doh-insecure`);

const REFUSED_OPTIONS = words(`anyauth digest negotiate ntlm ntlm-wb aws-sigv4 haproxy-protocol
  doh-url dns-interface dns-ipv4-addr dns-ipv6-addr dns-servers form-escape location-trusted
  post301 post302 post303 tr-encoding netrc netrc-optional netrc-file ssl-auto-client-cert cert key
  tlsuser tlspassword alt-svc hsts etag-compare time-cond continue-at next upload-file config
  unix-socket abstract-unix-socket proxy preproxy proxy1.0 socks4 socks4a socks5 socks5-hostname
  connect-to resolve interface request-target
  version manual help http3 http3-only metalink engine proxy-tlsauthtype http1.0 http2-prior-knowledge
  ipv4 ipv6`);

const LOCAL = words(`cert-status create-dirs disable fail fail-early fail-with-body false-start
  http0.9 http1.1 ignore-content-length
  include insecure junk-session-cookies no-alpn no-buffer no-clobber
  no-keepalive no-npn no-progress-meter no-sessionid parallel parallel-immediate progress-bar raw
  remote-header-name remote-name remote-name-all remote-time remove-on-error retry-all-errors
  retry-connrefused show-error silent ssl-allow-beast ssl-no-revoke ssl-revoke-best-effort sslv2
  sslv3 styled-output suppress-connect-headers tcp-fastopen tcp-nodelay tlsv1 tlsv1.0 tlsv1.1
  tlsv1.2 tlsv1.3 trace-time verbose xattr
  cacert capath ciphers connect-timeout create-file-mode crlfile curves dump-header
  egd-file etag-save expect100-timeout happy-eyeballs-timeout-ms keepalive-time libcurl
  limit-rate local-port max-filesize max-time output output-dir parallel-max
  pinnedpubkey proto-default random-file rate retry retry-delay retry-max-time
  speed-limit speed-time stderr tls-max tls13-ciphers trace trace-ascii write-out`);

export type Treatment = "done" | "refused" | "local";

/** The options of each treatment, by long name. */
export const TREATMENTS: Record<Treatment, readonly string[]> = {
  done: [...DONE_ON_REQUEST, ...DONE_NOTHING_ON_HTTP],
  refused: [...REFUSED_OPTIONS],
  local: [...LOCAL],
};

/** The treatment of an option of the table, by its long name; undefined for a name not in the table. */
export function treatmentOf(name: string): Treatment | undefined {
  if (DONE_ON_REQUEST.has(name) || DONE_NOTHING_ON_HTTP.has(name)) return "done";
  if (REFUSED_OPTIONS.has(name)) return "refused";
  if (LOCAL.has(name)) return "local";
  return undefined;
}

/** The options accepted with no effect on the request (local, or nothing on HTTP), for the tests that hold it. */
export const NO_EFFECT_OPTIONS: readonly string[] = [...DONE_NOTHING_ON_HTTP, ...LOCAL];
