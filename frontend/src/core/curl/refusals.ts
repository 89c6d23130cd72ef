// What the parser tells the user when a line asks for something a provider template cannot do.
// Each refusal names the option as written, so the user sees which word to change.

export class Refusal {
  constructor(
    readonly option: string,
    readonly message: string,
  ) {}
}

export function refuseFile(option: string, name: string): Refusal {
  const source = name === "-" ? "standard input" : `the file "${name}"`;
  return new Refusal(option, `Option ${option} reads ${source}: a provider template cannot use files, write the content into the command instead`);
}

type Words = (written: string, value: string) => string;

const authScheme =
  (scheme: string): Words =>
  (w) =>
    `Option ${w} logs in with ${scheme}, which a provider template cannot do: the login would go out as Basic authorization, with the password where curl never sends it; give the key the way the provider asks, with -H`;
const clientCertificate: Words = (w) => `Option ${w} sends a client certificate: a provider template cannot`;
const nameLookup: Words = (w, v) => `Option ${w} looks the host up its own way ("${v}"): a provider template uses the system's name lookup`;
const redirectPost: Words = (w) => `Option ${w} keeps a POST after a redirect: a provider template follows redirects as a browser does, with GET`;
const netrc: Words = (w) => `Option ${w} reads the login from the file ~/.netrc: a provider template cannot use files, write the login with -u instead`;
const tlsLogin: Words = (w) => `Option ${w} logs in with TLS-SRP: a provider template cannot`;
const file: Words = (w, v) => refuseFile(w, v).message;
const proxy: Words = (w, v) => `Option ${w} sends the request through the proxy "${v}": a provider template can only send it straight to the URL's host`;
const socket: Words = (w, v) => `Option ${w} sends the request through the local socket "${v}": a provider template can only send it to the URL's host`;
const connectElsewhere: Words = (w, v) => `Option ${w} connects elsewhere than the URL's host ("${v}"): a provider template can only connect to the URL's host`;

const showsOnly =
  (what: string): Words =>
  (w) =>
    `Option ${w} shows curl's ${what} and sends no request: a provider template is a command that sends one`;
const notSent =
  (what: string): Words =>
  (w) =>
    `Option ${w} ${what}, which curl 7.88 refuses: it sends no request, and neither can a provider template`;
const httpVersion =
  (what: string): Words =>
  (w) =>
    `Option ${w} ${what}: a provider template speaks HTTP/1.1, or HTTP/2 where an https:// server offers it, as curl does without the option`;
const ipVersion =
  (version: string): Words =>
  (w) =>
    `Option ${w} connects over ${version} only, and curl sends nothing to a host it cannot reach so: a provider template connects the way the system reaches the host`;

const REFUSALS: Record<string, Words> = {
  version: showsOnly("version"),
  manual: showsOnly("manual"),
  help: showsOnly("help"),
  http3: notSent("asks for HTTP/3"),
  "http3-only": notSent("asks for HTTP/3"),
  metalink: notSent("reads a Metalink file"),
  engine: (w, v) => `Option ${w} loads the OpenSSL engine "${v}": curl sends no request without it, and a provider template cannot load one`,
  "proxy-tlsauthtype": notSent("sets a TLS login for a proxy"),
  "http1.0": httpVersion("sends the request as HTTP/1.0"),
  "http2-prior-knowledge": httpVersion("speaks HTTP/2 from the first byte, without asking the server"),
  ipv4: ipVersion("IPv4"),
  ipv6: ipVersion("IPv6"),
  anyauth: authScheme("whichever scheme the server asks for"),
  digest: authScheme("Digest authentication"),
  negotiate: authScheme("Negotiate (Kerberos) authentication"),
  ntlm: authScheme("NTLM authentication"),
  "ntlm-wb": authScheme("NTLM authentication"),
  "aws-sigv4": (w) => `Option ${w} signs the request with AWS Signature Version 4, which a provider template cannot do: the secret key would go out in a Basic authorization header, where curl never sends it`,
  "haproxy-protocol": (w) => `Option ${w} sends a PROXY protocol line before the request: a provider template sends the request alone`,
  "doh-url": (w, v) => `Option ${w} looks the host up through "${v}": a provider template uses the system's name lookup`,
  "dns-interface": nameLookup,
  "dns-ipv4-addr": nameLookup,
  "dns-ipv6-addr": nameLookup,
  "dns-servers": nameLookup,
  "form-escape": (w) => `Option ${w} writes form field names with backslash escapes: a provider template writes them percent-encoded, as curl does without it`,
  "location-trusted": (w) => `Option ${w} sends the login to every host a redirect leads to: a provider template sends it to the URL's host alone`,
  post301: redirectPost,
  post302: redirectPost,
  post303: redirectPost,
  "tr-encoding": (w) => `Option ${w} asks for a compressed transfer (TE: gzip): a provider template cannot`,
  netrc,
  "netrc-optional": netrc,
  "netrc-file": file,
  "ssl-auto-client-cert": clientCertificate,
  cert: clientCertificate,
  key: clientCertificate,
  tlsuser: tlsLogin,
  tlspassword: tlsLogin,
  "alt-svc": file,
  hsts: file,
  "etag-compare": file,
  "time-cond": (w, v) => `Option ${w} asks only for a document newer or older than "${v}", which a provider template cannot do; write an If-Modified-Since header with -H instead`,
  "continue-at": (w) => `Option ${w} resumes a transfer part way: a provider template sends the whole request; write a Range header with -H instead`,
  next: (w) => `Option ${w} starts another request: a provider template sends one request`,
  "upload-file": file,
  config: file,
  "unix-socket": socket,
  "abstract-unix-socket": socket,
  proxy,
  preproxy: proxy,
  "proxy1.0": proxy,
  socks4: proxy,
  socks4a: proxy,
  socks5: proxy,
  "socks5-hostname": proxy,
  "connect-to": connectElsewhere,
  resolve: connectElsewhere,
  interface: (w, v) => `Option ${w} sends the request from the network interface "${v}": a provider template cannot choose one`,
  "request-target": (w, v) => `Option ${w} asks for "${v}" instead of the URL's path: a provider template can only ask for the URL's path`,
};

/** The refusal of a refused option (`name` its long name, `value` its value; none for a flag). */
export function refusalOf(name: string, written: string, value = ""): Refusal | undefined {
  const words = REFUSALS[name];
  if (!words) return undefined;
  if (words === file) return refuseFile(written, value);
  return new Refusal(written, words(written, value));
}
