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

const SHORT_FLAGS = new Set("#012346:BGIJLMNORSVZafgijklnpqsv");

// The short options whose meaning the parser needs, by their long name.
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

const SHORT_FLAG_NAMES: Record<string, string> = { G: "get", g: "globoff", ":": "next" };

export type OptionKind = { kind: "flag"; name: string } | { kind: "value"; name: string } | { kind: "unknown" };

/** A long option as written ("--silent") → what it is, under its long name without dashes. */
export function longOption(written: string): OptionKind {
  const name = written.slice(2);
  if (LONG_VALUES.has(name)) return { kind: "value", name };
  if (LONG_FLAGS.has(name)) return { kind: "flag", name };
  // Every flag can be switched off with "no-", and the "no-" ones on without it.
  if (name.startsWith("no-") && LONG_FLAGS.has(name.slice(3))) return { kind: "flag", name };
  if (LONG_FLAGS.has("no-" + name)) return { kind: "flag", name };
  return { kind: "unknown" };
}

/** A short option letter → what it is, under its long name where the parser acts on it. */
export function shortOption(letter: string): OptionKind {
  if (letter in SHORT_VALUES) return { kind: "value", name: SHORT_VALUES[letter] };
  if (SHORT_FLAGS.has(letter)) return { kind: "flag", name: SHORT_FLAG_NAMES[letter] ?? letter };
  return { kind: "unknown" };
}
