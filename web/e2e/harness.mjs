// Browser test harness: serves a page build over loopback http with the local pages' content-security
// policy, drives /usr/bin/chromium through playwright-core, and installs the stand-in native bridge.
import { readFileSync, readdirSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const WEB = join(here, '..');
export const RESULTS = join(WEB, 'test-results');
export const E2E_DIST = join(RESULTS, 'e2e-dist');
export const SCREENSHOTS = join(RESULTS, 'screenshots');

export const CRM_ORIGIN = 'https://crm.zavo.example';
export const API_ORIGIN = 'https://api.zavo.example';

// The policy the shell sends with the local pages (no inline script can run under it).
export const CSP = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  `img-src 'self' data: ${CRM_ORIGIN} ${API_ORIGIN}`,
  `connect-src 'self' ${CRM_ORIGIN} ${API_ORIGIN}`,
  "font-src 'self'",
  "object-src 'none'",
  "base-uri 'none'",
  "frame-src 'none'",
].join('; ');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
};

// Serves `root` on 127.0.0.1 (a free port). Every request path is recorded in `requests`. `csp` sends
// the policy with HTML pages; `cors` lets every origin read the files.
export async function startServer(root = E2E_DIST, { csp = true, cors = false } = {}) {
  const requests = [];
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    requests.push(path);
    const file = normalize(join(root, path === '/' ? '/index.html' : path));
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    let body;
    try {
      body = readFileSync(file);
    } catch {
      res.writeHead(404).end();
      return;
    }
    const headers = { 'content-type': TYPES[extname(file)] || 'application/octet-stream' };
    if (extname(file) === '.html' && csp) headers['content-security-policy'] = CSP;
    if (cors) headers['access-control-allow-origin'] = '*';
    res.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--no-first-run',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// How long a page step (a navigation, a wait for the page's state) may take before the test fails.
const PAGE_WAIT_MS = 120000;

const FAKE = readFileSync(join(here, 'fake_native.js'), 'utf8');

// Opens `path` of the served pages in a new page of `context` with the stand-in bridge for `scenario`.
// Page errors and policy violations are collected in page.problems.
export async function openPage(context, server, path, scenario = {}, viewport = { width: 1280, height: 850 }) {
  const page = await context.newPage();
  // A bound for a wait that never ends, not a pace: a page on a busy machine may take long to get there.
  page.setDefaultTimeout(PAGE_WAIT_MS);
  await page.setViewportSize(viewport);
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) page.problems.push(m.text());
  });
  page.on('requestfailed', (r) => page.problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => {
    if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) page.problems.push(`${r.status()} ${r.url()}`);
  });
  await page.addInitScript({ content: `${FAKE}\ninstallFakeNative(${JSON.stringify(scenario)});` });
  await page.goto(server.origin + path);
  return page;
}

// Counts the requests of `context` from now on that have not finished or failed; none() resolves when
// there are none.
export function requestsInFlight(context) {
  const pending = new Set();
  let waiters = [];
  const settle = () => {
    if (pending.size > 0) return;
    for (const resolve of waiters) resolve();
    waiters = [];
  };
  context.on('request', (r) => pending.add(r));
  for (const event of ['requestfinished', 'requestfailed']) {
    context.on(event, (r) => {
      pending.delete(r);
      settle();
    });
  }
  return {
    none: () =>
      new Promise((resolve) => {
        waiters.push(resolve);
        settle();
      }),
  };
}

export async function calls(page, cmd) {
  const all = await page.evaluate(() => window.__calls);
  return cmd === undefined ? all : all.filter((c) => c.cmd === cmd);
}

export function screenshotPath(name) {
  mkdirSync(SCREENSHOTS, { recursive: true });
  return join(SCREENSHOTS, `${name}.png`);
}

// The content-hashed file of the receipt module in the build.
export function receiptModulePath() {
  const name = readdirSync(join(E2E_DIST, 'assets')).find((f) => /^receipt-.*\.js$/.test(f));
  return `/assets/${name}`;
}

// One local server, one browser and one context for a test file, closed after its last test.
export function useBrowser() {
  const env = {};
  before(async () => {
    env.server = await startServer();
    env.browser = await launchBrowser();
    env.context = await env.browser.newContext();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}
