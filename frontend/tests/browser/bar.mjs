// Steps shared by the page tests of the overlay bar (route "/" in the window "main").

// Asks the chat a question and streams `answer` through the fake hosted service.
export async function ask(page, question, answer) {
  const input = page.locator("[data-chat-input]");
  await input.fill(question);
  await input.press("Enter");
  await page.waitForFunction((q) => window.__FAKE__.hostedStreams.some((s) => !s.settled && s.args.userMessage === q), question);
  await page.evaluate(
    ([q, a]) => {
      const s = window.__FAKE__.hostedStreams.find((x) => !x.settled && x.args.userMessage === q);
      s.push(a);
      s.complete();
    },
    [question, answer],
  );
  await page.locator('[data-view="AnswerPanel"] [data-answer]', { hasText: answer }).waitFor();
  await page.locator("[data-chat-input]:enabled").waitFor();
}

// Drawn at all: neither the view nor what holds it is kept off the screen.
export const panelShown = (page, view) =>
  page.evaluate((v) => {
    const el = document.querySelector(`[data-view="${v}"]`);
    return !!el && el.checkVisibility();
  }, view);

/**
 * The page's viewport takes each height the page asks its window for, as the program's window does:
 * in the order asked, a while after the ask. `settledHeight(page)` waits until every asked height
 * is applied and answers the viewport's height then.
 */
export async function followWindowHeight(page) {
  await page.exposeFunction("__setWindowHeight", (height) => page.setViewportSize({ width: page.viewportSize().width, height }));
  await page.evaluate(() => {
    let resizes = Promise.resolve();
    window.__pendingResizes = 0;
    window.__FAKE__.on("set_window_height", (a) => {
      window.__pendingResizes++;
      resizes = resizes.then(() => window.__setWindowHeight(a.height)).finally(() => window.__pendingResizes--);
      return resizes.then(() => null);
    });
  });
}

export async function settledHeight(page) {
  // A collapse follows the page's changes on their next frame at the latest.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.waitForFunction(() => window.__pendingResizes === 0);
  return page.evaluate(() => innerHeight);
}
