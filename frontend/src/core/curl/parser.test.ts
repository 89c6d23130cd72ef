import { describe, expect, it } from "vitest";
import { longOption, NO_EFFECT_OPTIONS, TREATMENTS } from "./options";
import { parseCurl, type ParsedCurl } from "./parser";

const ok = (text: string) => {
  const r = parseCurl(text);
  if (!r.ok) throw new Error(r.error);
  return r.command;
};

/** The line is refused by naming `option`, with a text that starts with `message`. */
function expectRefusal(text: string, option: string, message: string): void {
  const r = parseCurl(text);
  expect(r).toMatchObject({ ok: false, option });
  if (!r.ok) expect(r.error.startsWith(message)).toBe(true);
}

describe("parseCurl", () => {
  it.each([
    ["curl https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["curl -X PUT https://a.example/x", { url: "https://a.example/x", method: "PUT" }],
    ["curl --request DELETE https://a.example/x", { url: "https://a.example/x", method: "DELETE" }],
    ["curl -XPATCH https://a.example/x", { url: "https://a.example/x", method: "PATCH" }],
    ["curl https://a.example/x -d 'a=1'", { url: "https://a.example/x", method: "POST" }],
    ["curl https://a.example/x -F 'f={{AUDIO}}'", { url: "https://a.example/x", method: "POST" }],
    ["curl -sL -k https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["curl 'https://a.example/x'", { url: "https://a.example/x", method: "GET" }],
    // The first word is the program, however it is named.
    ["curl.exe https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["/usr/bin/curl https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["C:\\Tools\\curl.exe https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["https://a.example/x https://b.example/y", { url: "https://b.example/y", method: "GET" }],
    // Quotes are removed before a token is read: a quoted option is an option.
    ['curl "-X" PUT https://a.example/x', { url: "https://a.example/x", method: "PUT" }],
    ["curl '--request' 'DELETE' 'https://a.example/x'", { url: "https://a.example/x", method: "DELETE" }],
    [`curl "-H" "A: 1" https://a.example/x`, { url: "https://a.example/x", header: { A: "1" } }],
    // A backslash that ends a line joins it, blanks after it or not; one left alone between blanks is no word.
    ["curl \\ https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["curl \\   \n   https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["curl\t\\\t\r\n\thttps://a.example/x -d 'a=1'", { url: "https://a.example/x", method: "POST" }],
    ["curl -H 'A: 1' \\  \n  https://a.example/x", { url: "https://a.example/x", header: { A: "1" } }],
  ])("%s", (text, want) => {
    expect(ok(text)).toMatchObject(want);
  });

  it("joins continued lines and keeps quoted bodies across lines", () => {
    const c = ok(`curl https://a.example/v1 \\\n  -H "A: 1" \\\n  -d '{\n "x": "y z",\n "n": 2\n}'`);
    expect(c.header).toEqual({ A: "1" });
    expect(c.data).toEqual({ x: "y z", n: 2 });
  });

  it("splits headers at the first colon, trims, and lets a later one win", () => {
    const c = ok(`curl https://a.example -H "X-Url :  https://b:1 " -H "X-Url: second" -H 'B: 2'`);
    expect(c.header).toEqual({ "X-Url": "second", B: "2" });
  });

  // Header names are the same in any letter case: two would be sent joined ("Bearer a, Bearer b").
  it("lets a later header replace one of the same name in other letter case", () => {
    const c = ok(`curl https://a.example -H "authorization: Bearer a" -H "X: 1" -H "Authorization: Bearer b"`);
    expect(Object.entries(c.header)).toEqual([
      ["Authorization", "Bearer b"],
      ["X", "1"],
    ]);
  });

  it("reads the query apart from the URL, values still encoded", () => {
    const c = ok(`curl "https://a.example/listen?model={{MODEL}}&q=a%20b&flag"`);
    expect(c.url).toBe("https://a.example/listen");
    expect(c.params).toEqual([["model", "{{MODEL}}"], ["q", "a%20b"], ["flag", undefined]]);
    expect(ok("curl https://a.example/x").params).toBeUndefined();
  });

  it("keeps placeholders in the host as written", () => {
    expect(ok(`curl "https://{{REGION}}.stt.example/v1?language=en-US"`).url).toBe("https://{{REGION}}.stt.example/v1");
  });

  it("keeps single quotes inside the URL, as curl sends them", () => {
    expect(ok(`curl "https://a.example/it's?q=it's"`)).toMatchObject({ url: "https://a.example/it's", params: [["q", "it's"]] });
  });

  it.each([
    ["-d 'a=1&b=2&c'", { a: "1", b: "2", c: undefined }],
    ["--data-raw '[1,2]'", [1, 2]],
    ["--data-binary {{AUDIO}}", { "{{AUDIO}}": undefined }],
    ["--data-urlencode 'x=1=2'", { x: "1=2" }],
    ["-d a=1 --data 'b=2&3' -d c", { a: "1", b: "2&3", c: undefined }],
  ])("body %s", (opt, want) => {
    expect(ok(`curl https://a.example ${opt}`).data).toEqual(want);
  });

  it("keeps form fields in order; one field is a list of one", () => {
    expect(ok(`curl https://a.example -F "file={{AUDIO}}" --form 'model=m'`).form).toEqual(["file={{AUDIO}}", "model=m"]);
    expect(ok(`curl https://a.example -F a=1`).form).toEqual(["a=1"]);
  });

  it("reads and ignores other options, flags take no value", () => {
    const c = ok(`curl -u user:pw -o out.txt -v -i --compressed https://a.example/x`);
    expect(c.url).toBe("https://a.example/x");
    expect(c.header).toEqual({});
  });

  it("handles escaped quotes inside double-quoted bodies", () => {
    expect(ok(`curl https://a.example -d "{\\"a\\": \\"b\\"}"`).data).toEqual({ a: "b" });
  });

  it("parses a command without a URL", () => {
    const c = ok(`curl -H "A: b"`);
    expect(c.url).toBeUndefined();
  });

  it.each([[""], ["   \n "], ["curl not-a-url"], ["curl 'https://a"], ['curl "https://a'], ["curl localhost:11434/v1"], ["curl localhost:11434"], ["curl mailto:a@b.example"], ["curl 'https://u@a\\@b.example/x'"], ["curl 'https://a.example\\x/'"], ["curl https://@/x"]])("fails on %j", (text) => {
    expect(parseCurl(text).ok).toBe(false);
  });

  // As providers' documents write them, checked against curl 7.88: a flag that swallowed the next
  // word would lose the URL, and the request would go nowhere.
  it.each<[string, Partial<ParsedCurl>]>([
    [`curl -s -S -L -N https://a.example/v1/chat -H 'A: 1' -d '{"x":1}'`, { url: "https://a.example/v1/chat", method: "POST", header: { A: "1" }, data: { x: 1 } }],
    ["curl -sSLN https://a.example/x", { url: "https://a.example/x", method: "GET" }],
    ["curl --compressed --no-buffer --show-error https://a.example/x", { url: "https://a.example/x" }],
    ["curl --no-progress-meter --fail-with-body --http1.1 -# https://a.example/x", { url: "https://a.example/x" }],
    // Every flag can be negated, and the "no-" flags written without it.
    ["curl --no-silent --buffer --keepalive https://a.example/x", { url: "https://a.example/x" }],
    ["curl -s -- https://a.example/x", { url: "https://a.example/x" }],
    ["curl --url https://a.example/x -d a=1", { url: "https://a.example/x", method: "POST", data: { a: "1" } }],
    ["curl -s --url 'https://a.example/x?k=1'", { url: "https://a.example/x", params: [["k", "1"]] }],
    [String.raw`curl https://a.example/x --json '{"a":1}'`, { method: "POST", data: { a: 1 }, header: { "Content-Type": "application/json", Accept: "application/json" } }],
    ["curl https://a.example/x -H 'content-type: text/plain' --json '[1]'", { data: [1], header: { "content-type": "text/plain", Accept: "application/json" } }],
    // -G moves the body into the query and makes the request a GET.
    ["curl -G 'https://a.example/s?k=v' -d q=1 --data-urlencode 'r=a b'", { url: "https://a.example/s", method: "GET", params: [["k", "v"], ["q", "1"], ["r", "a+b"]] }],
    ["curl --get https://a.example/s -d q=1 -X POST", { method: "POST", params: [["q", "1"]] }],
    ["curl -u '{{API_KEY}}:' https://a.example/x", { url: "https://a.example/x", user: "{{API_KEY}}:" }],
    ["curl --user a:b:c https://a.example/x", { user: "a:b:c" }],
    // Only the options that read a file are refused: these send their text as written.
    ["curl https://a.example --data-raw @literal", { data: { "@literal": undefined } }],
    ["curl https://a.example --data-urlencode 'mail=a@b.example'", { data: { mail: "a@b.example" } }],
    ["curl https://a.example --form-string 'note=@home <3'", { form: ["note=@home <3"] }],
    ["curl https://a.example -F 'file=@{{AUDIO}};type=audio/wav' --data-binary @{{AUDIO}}", { form: ["file=@{{AUDIO}};type=audio/wav"] }],
    // As curl 7.88 sends them to a loopback recorder (curlAgreement.test.ts sends the same lines).
    ["curl https://a.example/x --oauth2-bearer T", { bearer: "T", header: {} }],
    ["curl 'https://a.example/x?k=1' --url-query 'model={{MODEL}}' --url-query 'q=a b&c'", { params: [["k", "1"], ["model", "%7B%7BMODEL%7D%7D"], ["q", "a+b%26c"]] }],
    ["curl https://a.example/x --url-query '+r=a%2Fb&s' --url-query '=z z' --url-query plain", { params: [["r", "a%2Fb"], ["s", undefined], ["z+z", undefined], ["plain", undefined]] }],
    ["curl -G https://a.example/s --data-urlencode 'q=a b&c' --data-urlencode 'r=1+1=2' -d 's=1&t'", { method: "GET", params: [["q", "a+b%26c"], ["r", "1%2B1%3D2"], ["s", "1"], ["t", undefined]] }],
    ["curl -G https://a.example/s --data-urlencode '=x y' --data-urlencode 'é'", { params: [["x+y", undefined], ["%C3%A9", undefined]] }],
    ["curl https://a.example -H 'Expect:' -H 'Accept:  ' -H 'X-E;' -H 'Y: 1' -H 'y:' -H 'Z; v' -H 'W' -H 'V: 2'", { header: { "X-E": "", Y: "1", V: "2" } }],
    ["curl https://a.example -H 'Accept:' -H 'Accept: text/plain'", { header: { Accept: "text/plain" } }],
    ["curl https://a.example -H $'X-P:\\t\\u00a0v\\u00a0 '", { header: { "X-P": "\u00a0v\u00a0" } }],
    ["curl 'https://a\\@b.example/x'", { url: "https://b.example/x", user: "a\\:" }],
    ["curl 'https://u%40m:p%3Aw@b.example/x'", { url: "https://b.example/x", user: "u@m:p:w" }],
    ["curl -u x:y 'https://u:p@b.example/x'", { url: "https://b.example/x", user: "x:y" }],
    ["curl 'https://b.example:8443/x?q=1#f'", { url: "https://b.example:8443/x", params: [["q", "1"]] }],
    ["curl 'https://b.example#f?q=1'", { url: "https://b.example" }],
    ["curl 'http://[::1]:8080/v1/{{MODEL}}:go'", { url: "http://[::1]:8080/v1/{{MODEL}}:go" }],
    ["curl -g 'https://a.example/x{a,b}[1-2]'", { url: "https://a.example/x{a,b}[1-2]" }],
    ["curl --globoff 'https://a.example/x?f[k]=1'", { params: [["f[k]", "1"]] }],
    ["curl 'https://a.example/x?k=1&k=2&9=a' --url-query k=3 --url-query 9=b", { params: [["k", "1"], ["k", "2"], ["9", "a"], ["k", "3"], ["9", "b"]] }],
    ["curl -G 'https://a.example/x?9=a' -d k=1 -d k=2 -d 9=b", { params: [["9", "a"], ["k", "1"], ["k", "2"], ["9", "b"]] }],
  ])("reads %s", (text, want) => {
    const c = ok(text);
    expect(c).toMatchObject(want);
    if (c.params?.some(([name]) => name === "q")) expect(c.data).toBeUndefined();
  });

  // $'…' is how a shell line carries a quote inside a quoted body.
  it.each([
    [String.raw`curl https://a.example -d $'{"a":1}'`, { a: 1 }],
    [String.raw`curl https://a.example -d $'{"q":"it\'s"}'`, { q: "it's" }],
    [String.raw`curl https://a.example -d $'{"q":"say \\"hi\\""}'`, { q: 'say "hi"' }],
    [String.raw`curl https://a.example -d $'{"t":"a\\nb"}'`, { t: "a\nb" }],
    [String.raw`curl https://a.example -d $"{\"a\":2}"`, { a: 2 }],
  ])("reads the body of %s", (text, want) => {
    expect(ok(text).data).toEqual(want);
  });

  it.each([
    ["-d @body.json", "-d", 'Option -d reads the file "body.json"'],
    ["-d @-", "-d", "Option -d reads standard input"],
    ["-d@body.json", "-d", 'Option -d reads the file "body.json"'],
    ["--data @a", "--data", 'Option --data reads the file "a"'],
    ["--data-ascii @a", "--data-ascii", 'Option --data-ascii reads the file "a"'],
    ["--data-binary @audio.wav", "--data-binary", 'Option --data-binary reads the file "audio.wav"'],
    ["--json @req.json", "--json", 'Option --json reads the file "req.json"'],
    ["--data-urlencode @q.txt", "--data-urlencode", 'Option --data-urlencode reads the file "q.txt"'],
    ["--data-urlencode text@q.txt", "--data-urlencode", 'Option --data-urlencode reads the file "q.txt"'],
    ["-F file={{AUDIO}} -F 'prompt=<notes.txt'", "-F", 'Option -F reads the file "notes.txt"'],
    ["--form 'file=@speech.wav;type=audio/wav'", "--form", 'Option --form reads the file "speech.wav"'],
    ["-H @headers.txt", "-H", 'Option -H reads the file "headers.txt"'],
    ["-T speech.wav", "-T", 'Option -T reads the file "speech.wav"'],
    ["-K settings.cfg", "-K", 'Option -K reads the file "settings.cfg"'],
    ["-u user", "-u", 'Option -u needs "user:password"'],
    ["--json '{}' --json '{}'", "--json", "Option --json cannot be given twice or together with -d"],
    ["-d a=1 --json '{}'", "--json", "Option --json cannot be given twice or together with -d"],
    ["-G -F a=1", "-G", "Option -G sends the body in the query"],
    ["--frobnicate yes", "--frobnicate", "Unknown curl option: --frobnicate"],
    ["-sW", "-W", "Unknown curl option: -W"],
    ["-H", "-H", "Option -H needs a value"],
    // Options that would send the request elsewhere, or another way, than straight to the URL's host.
    ["--unix-socket /run/x.sock", "--unix-socket", 'Option --unix-socket sends the request through the local socket "/run/x.sock": a provider template can only send it to the URL\'s host'],
    ["--abstract-unix-socket x", "--abstract-unix-socket", 'Option --abstract-unix-socket sends the request through the local socket "x"'],
    ["-x http://p.example:3128", "-x", 'Option -x sends the request through the proxy "http://p.example:3128": a provider template can only send it straight to the URL\'s host'],
    ["--proxy p:1", "--proxy", 'Option --proxy sends the request through the proxy "p:1"'],
    ["--preproxy socks5://p:1", "--preproxy", "Option --preproxy sends the request through the proxy"],
    ["--socks5-hostname p:1", "--socks5-hostname", "Option --socks5-hostname sends the request through the proxy"],
    ["--connect-to a.example:443:b.example:443", "--connect-to", 'Option --connect-to connects elsewhere than the URL\'s host ("a.example:443:b.example:443")'],
    ["--resolve a.example:443:10.0.0.1", "--resolve", "Option --resolve connects elsewhere than the URL's host"],
    ["--request-target '*'", "--request-target", 'Option --request-target asks for "*" instead of the URL\'s path'],
    ["--interface eth0", "--interface", 'Option --interface sends the request from the network interface "eth0"'],
    ["https://b.example/y", "https://b.example/y", 'The command holds a second URL ("https://b.example/y"): a provider template sends one request, to one URL'],
    ["--url https://b.example/y", "https://b.example/y", "The command holds a second URL"],
    ["-: https://b.example/y", "-:", "Option -: starts another request: a provider template sends one request"],
    ["-s: https://b.example/y", "-:", "Option -: starts another request"],
    ["--next -d a=1", "--next", "Option --next starts another request"],
    ["-G --url-query a=1 -d b=2", "--url-query", "Option --url-query is lost together with -G"],
    ["--url-query @q.txt", "--url-query", 'Option --url-query reads the file "q.txt"'],
    // A line continued as another shell continues it.
    ["^\n  -H \"A: 1\"", "^", "The command is written for the Windows command prompt"],
    ["`\r\n  -H 'A: 1'", "`", "The command is written for PowerShell"],
    // Login schemes a template cannot do, so no secret leaves as Basic authorization.
    ["--digest -u a:{{API_KEY}}", "--digest", "Option --digest logs in with Digest authentication, which a provider template cannot do"],
    ["--ntlm -u a:b", "--ntlm", "Option --ntlm logs in with NTLM authentication"],
    ["--negotiate -u :", "--negotiate", "Option --negotiate logs in with Negotiate"],
    ["--anyauth -u a:b", "--anyauth", "Option --anyauth logs in with whichever scheme"],
    ["--aws-sigv4 aws:amz:us-east-1:s3 -u '{{KEY}}:{{SECRET}}'", "--aws-sigv4", "Option --aws-sigv4 signs the request with AWS Signature Version 4"],
    ["--haproxy-protocol", "--haproxy-protocol", "Option --haproxy-protocol sends a PROXY protocol line"],
    ["--doh-url https://dns.example/q", "--doh-url", 'Option --doh-url looks the host up through "https://dns.example/q"'],
    ["-b cookies.txt", "-b", 'Option -b reads the file "cookies.txt"'],
    ["-I -d a=1", "-I", "Option -I asks for the headers alone (a HEAD request), which cannot carry a body"],
    ["--head -F a=1", "--head", "Option --head asks for the headers alone"],
    ["-C 100", "-C", "Option -C resumes a transfer part way"],
  ])("refuses %s by naming %s", (opts, option, message) => {
    expectRefusal(`curl https://a.example/x ${opts}`, option, message);
  });

  // curl would send one request per expansion of a pattern, or refuse a bracket it cannot expand.
  it.each([["https://a.example/{a,b}"], ["https://a.example/v[1-3]"], ["https://a.example/x?f[k]=1"], ["https://a.example/{{model}}"], ["https://{a,b}.example/x"]])("refuses the URL pattern %s by naming the URL", (url) => {
    const r = parseCurl(`curl '${url}' -H 'A: {{API_KEY}}'`);
    expect(r).toMatchObject({ ok: false, option: url });
    if (!r.ok) expect(r.error).toBe(`The URL "${url}" holds a pattern ({…} or […]) that curl would send as several requests: a provider template sends one request; write the URL out, or add -g to send the brackets as written`);
  });

  // The command ends where bash ends it: what follows is kept apart, never read as a second URL.
  it.each<[string, Partial<ParsedCurl>]>([
    ["curl https://a.example/x --data-binary @{{AUDIO}} | jq .", { url: "https://a.example/x", audioBody: true, afterCommand: "| jq ." }],
    ["curl https://a.example/x -H 'A: 1' # note", { header: { A: "1" }, afterCommand: "# note" }],
    ["curl https://a.example/x; echo done", { method: "GET", afterCommand: "; echo done" }],
    ["curl https://a.example/x -s && echo ok || echo failed", { afterCommand: "&& echo ok || echo failed" }],
    ["curl https://a.example/x -o /dev/null 2>&1 > out.json -d a=1", { method: "POST", data: { a: "1" } }],
  ])("ends the command of %s", (text, want) => {
    const c = ok(text);
    expect(c).toMatchObject(want);
    if (!want.afterCommand) expect(c.afterCommand).toBeUndefined();
  });

  // As curl 7.88 sends them (curlAgreement.test.ts holds the same against curl).
  it.each<[string, Partial<ParsedCurl>]>([
    ["curl https://a.example -A agent -e 'https://r.example/;auto' -b 'a=1; b=2' -b c=3", { header: { "User-Agent": "agent", Referer: "https://r.example/", Cookie: "a=1; b=2;c=3" } }],
    ["curl https://a.example -A x -e x -b a=1 -H 'user-agent: y' -H 'referer: y' -H 'cookie: y=1'", { header: { "user-agent": "y", referer: "y", cookie: "y=1" } }],
    ["curl https://a.example -A '' -e ';auto' -b ''", { header: {} }],
    ["curl https://a.example -r 0-99", { header: { Range: "bytes=0-99" } }],
    ["curl https://a.example -r 7", { header: { Range: "bytes=7-" } }],
    ["curl https://a.example -r 0-99 -d '{}'", { header: {}, contentRange: "0-99" }],
    ["curl -I https://a.example/x", { method: "HEAD" }],
    ["curl -I --no-head https://a.example/x", { method: "GET" }],
    ["curl -X POST -I https://a.example/x", { method: "POST" }],
    ["curl -G -I https://a.example/x -d q=1", { method: "HEAD", params: [["q", "1"]] }],
    ["curl --path-as-is https://a.example/a/b.c/..d", { url: "https://a.example/a/b.c/..d" }],
    ["curl --disallow-username-in-url https://a.example/x", { url: "https://a.example/x" }],
    ["curl 'https://a.example/x?include[]=x&f[]=y'", { params: [["include[]", "x"], ["f[]", "y"]] }],
    ["curl https://a.example/x --url-query 'a@b=c' --data-urlencode 'd@e=f g'", { params: [["a@b", "c"]], data: { "d@e": "f g" } }],
    ["curl -G https://a.example/x --data-urlencode 'a@b=c d'", { params: [["a@b", "c+d"]] }],
    ["curl https://a.example/x --data-binary {{AUDIO}}", { audioBody: true }],
  ])("sends %s as curl does", (text, want) => {
    expect(ok(text)).toMatchObject(want);
  });

  it("takes the raw road only for a body that is the recording itself", () => {
    expect(ok(`curl https://a.example --data-binary '{"audio":"{{AUDIO}}"}'`).audioBody).toBeUndefined();
    expect(ok(`curl https://a.example -d '{{AUDIO}}'`).audioBody).toBeUndefined();
    expect(ok(`curl https://a.example --data-binary @{{AUDIO}} -d a=1`).audioBody).toBeUndefined();
  });

  it.each([["https://a.example/a/../b"], ["https://a.example/a/./b"], ["https://a.example/a/.."]])("refuses --path-as-is with the dot parts of %s", (url) => {
    const r = parseCurl(`curl --path-as-is ${url}`);
    expect(r).toMatchObject({ ok: false, option: "--path-as-is" });
    expect(parseCurl(`curl ${url}`).ok).toBe(true);
  });

  it("refuses --disallow-username-in-url with a login in the URL, as curl does", () => {
    expect(parseCurl("curl --disallow-username-in-url https://u:p@a.example/x")).toMatchObject({ ok: false, option: "--disallow-username-in-url" });
  });

  // Every option of the table is done, refused or without effect (options.test.ts holds the sorting).
  it.each([...TREATMENTS.refused])("refuses --%s by name", (name) => {
    const value = longOption("--" + name).kind === "value" ? " v" : "";
    const r = parseCurl(`curl https://a.example/x -u a:b --${name}${value}`);
    expect(r).toMatchObject({ ok: false, option: "--" + name });
    if (!r.ok) expect(r.error).toMatch(new RegExp(`^Option --${name.replace(/\./g, "\\.")} `));
  });

  it.each([...NO_EFFECT_OPTIONS])("accepts --%s with no effect on the request", (name) => {
    const value = longOption("--" + name).kind === "value" ? " 1" : "";
    const line = "curl 'https://a.example/x?q=1' -H 'A: 1' -u a:b -d b=2";
    expect(parseCurl(`${line} --${name}${value}`)).toEqual(parseCurl(line));
  });

  // As curl 7.88 follows them (curlAgreement.test.ts holds the redirects against curl).
  it.each<[string, ParsedCurl["redirects"]]>([
    ["curl https://a.example/x", undefined],
    ["curl -L https://a.example/x", { max: 50, schemes: ["http", "https"] }],
    ["curl -L --no-location https://a.example/x", undefined],
    ["curl -L --max-redirs 3 --max-redirs ' -1' https://a.example/x", { max: -1, schemes: ["http", "https"] }],
    ["curl -L --max-redirs 0 https://a.example/x", undefined],
    ["curl -L --proto-redir =https https://a.example/x", { max: 50, schemes: ["https"] }],
    ["curl -L --proto -http,+ftp --proto-redir =http,https https://a.example/x", { max: 50, schemes: ["https"] }],
    ["curl -L --proto-redir -all,+ftp https://a.example/x", undefined],
    ["curl -L --proto-redir =nope https://a.example/x", undefined],
    ["curl -L --proto-redir '+nope,-HTTP' https://a.example/x", { max: 50, schemes: ["https"] }],
  ])("follows the redirects of %s as curl does", (text, redirects) => {
    expect(ok(text).redirects).toEqual(redirects);
  });

  // Options that change the request only in some lines: curl sends otherwise there, or nothing.
  it.each([
    ["curl --proto =https http://a.example/x", "--proto", 'Option --proto does not allow the URL\'s scheme "http", so curl sends nothing'],
    ["curl --proto-redir =https --proto -all,https http://a.example/x", "--proto", "Option --proto does not allow"],
    ["curl --proto '=,' https://a.example/x", "--proto", 'Option --proto has a value curl cannot read ("=,")'],
    ["curl --proto-redir '+-' https://a.example/x", "--proto-redir", "Option --proto-redir has a value curl cannot read"],
    ["curl --max-redirs many https://a.example/x", "--max-redirs", 'Option --max-redirs needs a whole number from -1 up ("many")'],
    ["curl --max-redirs -2 https://a.example/x", "--max-redirs", "Option --max-redirs needs a whole number"],
    ["curl --http2 http://a.example/x", "--http2", "Option --http2 asks the http:// server to switch to HTTP/2"],
    ["curl -L -c jar.txt https://a.example/x", "-c", "Option -c with -L sends the cookies an answer sets on the redirected request"],
    ["curl --crlf https://a.example/x -F a=1", "--crlf", "Option --crlf ends the form's lines with CR CR LF"],
    ["curl -sB https://a.example/x -F a=1", "-B", "Option -B ends the form's lines"],
  ])("refuses %s by naming %s", (text, option, message) => {
    expectRefusal(text, option, message);
  });

  it.each([
    ["curl --proto =https https://a.example/x"],
    ["curl --proto =https --proto all http://a.example/x"],
    ["curl --http2 https://a.example/x"],
    ["curl -c jar.txt https://a.example/x"],
    ["curl --crlf -B https://a.example/x -d 'a=1'"],
  ])("accepts %s, where curl sends what it sends without the option", (text) => {
    expect(parseCurl(text).ok).toBe(true);
  });

  // The line read as bash reads it, where it is more than one curl command.
  it.each([
    ["KEY=abc curl https://a.example/x -H 'A: $KEY'", "KEY=abc", 'The line sets the variable KEY for the command (KEY=abc), which a provider template cannot do'],
    ["A_1= B=2 curl https://a.example/x", "A_1=", "The line sets the variable A_1 for the command (A_1=)"],
    ["time curl https://a.example/x", "time", 'The line runs curl under the shell\'s "time", which only measures it: start the line with curl'],
    ["curl https://a.example/x\ncurl https://b.example/y", "curl", 'Line 2 holds a second command ("curl"), which bash runs after curl: a provider template is one curl command'],
    ["\ncurl https://a.example/x \\\n  -d a=1\n\n  # the key:\n  -H 'A: 1'", "-H", 'Line 6 starts with "-H", which bash runs as a command of its own, apart from curl: end the line before it with \\ to go on with the command'],
  ])("refuses %j by naming %s", (text, option, message) => {
    expectRefusal(text, option, message);
  });

  it.each<[string, Partial<ParsedCurl>]>([
    ["\n\ncurl https://a.example/x -d a=1\n", { data: { a: "1" } }],
    ["curl https://a.example/x \\\n -d a=1 \r\n# the key goes in A\n\n", { data: { a: "1" }, afterCommand: "# the key goes in A" }],
    ["curl https://a.example/x -d 'a=1\nb=2'", { data: { a: "1\nb=2" } }],
  ])("reads %j as one command", (text, want) => {
    expect(ok(text)).toMatchObject(want);
  });

  it("fails on a value that is not text", () => {
    expect(parseCurl(42).ok).toBe(false);
  });
});
