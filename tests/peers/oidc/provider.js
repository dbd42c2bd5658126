// A real OpenID provider on loopback for the sign-in and token-renewal tests.
//
//   node provider.js [--client-id tessctl] [--log FILE] [--email user@example.com]
//
// Listens on 127.0.0.1 on a free port and prints one JSON line on standard output:
// {"issuer": "http://127.0.0.1:PORT", "client_id": "...", "refresh_token": "..."}.
// The refresh token belongs to a grant made at start-up (scopes openid, email,
// offline_access), so tests need no browser. GET /test/mint gives another one.
// The client is public (no secret): a Basic header with an empty secret is refused,
// client_id in the form is accepted. Refresh tokens rotate, and using a rotated one
// revokes the grant. Every token request is logged as one JSON line to --log:
// {"grant_type", "auth": "basic"|"form"|"none", "status"}.
//
// For the sign-in flows it also plays the platform's hosted login and device endpoint:
//   GET  /logout?client_id&redirect_uri&response_type&state[&code_challenge...]
//        starts a sign-in at /auth (scopes openid email offline_access); the login and
//        consent interactions complete by themselves, so a client that follows
//        redirects with cookies ends at redirect_uri with code and state.
//   POST /device/token?client_id&cognito_domain&cognito_pool_id   starts a device sign-in
//   POST /device/token?...&device_code&grant_type=...device_code   polls it; the answers
//        follow --device-polls (pending, slow_down, denied, expired, error, ok; the last
//        one repeats); ok issues real tokens of this provider.
//   --device-init ok|error|no-code|no-interval   the answer to the start
//   --device-interval N, --device-expires N      the start's interval and expires_in
//   --shim-log FILE   one JSON line per /logout or /device request: {"path", "query"}
// Stop it by its process id (SIGTERM).
import fs from 'node:fs';
import { parseArgs } from 'node:util';

import Provider from 'oidc-provider';

const { values: opts } = parseArgs({
  options: {
    'client-id': { type: 'string', default: 'tessctl' },
    log: { type: 'string' },
    email: { type: 'string', default: 'user@example.com' },
    'access-token-ttl': { type: 'string', default: '3600' },
    'shim-log': { type: 'string' },
    'device-init': { type: 'string', default: 'ok' },
    'device-polls': { type: 'string', default: 'ok' },
    'device-interval': { type: 'string', default: '1' },
    'device-expires': { type: 'string', default: '600' },
  },
});

// Standard output carries only the start-up line; the library's notices go to stderr.
for (const name of ['log', 'info', 'warn']) {
  console[name] = (...args) => process.stderr.write(`${args.join(' ')}\n`);
}

const clientId = opts['client-id'];
const accountId = 'test-user';

function logLine(entry) {
  if (opts.log) fs.appendFileSync(opts.log, `${JSON.stringify(entry)}\n`);
}

async function start() {
  // The port is known only once the server listens, and the issuer must name it.
  const http = await import('node:http');
  const server = http.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  const issuer = `http://127.0.0.1:${port}`;

  const provider = new Provider(issuer, {
    clients: [{
      client_id: clientId,
      token_endpoint_auth_method: 'none',
      grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'],
      redirect_uris: ['http://127.0.0.1:18000/callback', 'http://localhost:18000', 'http://localhost:18000/'],
    }],
    claims: { openid: ['sub'], email: ['email', 'email_verified'] },
    scopes: ['openid', 'email', 'offline_access'],
    findAccount: async (ctx, sub) => ({
      accountId: sub,
      claims: async () => ({ sub, email: opts.email, email_verified: true }),
    }),
    ttl: {
      AccessToken: Number(opts['access-token-ttl']), IdToken: 3600, RefreshToken: 86400, Grant: 86400,
    },
    features: { devInteractions: { enabled: false } },
    // Sign-in reads the e-mail address from the ID token itself.
    conformIdTokenClaims: false,
  });
  provider.on('server_error', (ctx, err) => process.stderr.write(`server_error: ${err.stack}\n`));

  provider.use(async (ctx, next) => {
    if (await signInShims(provider, issuer, ctx)) return;
    if (ctx.method === 'GET' && ctx.path === '/test/mint') {
      ctx.type = 'application/json';
      ctx.body = { refresh_token: await mint(provider) };
      return;
    }
    const isToken = ctx.method === 'POST' && ctx.path === '/token';
    let auth = 'none';
    if (isToken) {
      if ((ctx.get('authorization') || '').toLowerCase().startsWith('basic ')) auth = 'basic';
    }
    await next();
    if (isToken) {
      const body = ctx.oidc?.params || {};
      if (auth === 'none' && body.client_id) auth = 'form';
      logLine({ grant_type: body.grant_type || null, auth, status: ctx.status });
    }
  });

  server.on('request', provider.callback());
  process.on('SIGTERM', () => server.close(() => process.exit(0)));

  const refreshToken = await mint(provider);
  process.stdout.write(`${JSON.stringify({ issuer, client_id: clientId, refresh_token: refreshToken })}\n`);
}

function shimLog(entry) {
  if (opts['shim-log']) fs.appendFileSync(opts['shim-log'], `${JSON.stringify(entry)}\n`);
}

const devicePolls = opts['device-polls'].split(',');
const device = { code: null, userCode: 'WDJB-MJHT' };

// The hosted login and the device endpoint; true when the request was theirs.
async function signInShims(provider, issuer, ctx) {
  if (ctx.method === 'GET' && ctx.path === '/logout') {
    shimLog({ path: ctx.path, query: ctx.query });
    const auth = new URL(`${issuer}/auth`);
    for (const k of ['client_id', 'redirect_uri', 'response_type', 'state', 'code_challenge',
      'code_challenge_method']) {
      if (ctx.query[k] !== undefined) auth.searchParams.set(k, ctx.query[k]);
    }
    auth.searchParams.set('scope', 'openid email offline_access');
    auth.searchParams.set('prompt', 'consent');
    ctx.redirect(auth.href);
    return true;
  }
  if (ctx.method === 'GET' && ctx.path.startsWith('/interaction/')) {
    const details = await provider.interactionDetails(ctx.req, ctx.res);
    let result;
    if (details.prompt.name === 'login') {
      result = { login: { accountId } };
    } else {
      const grant = details.grantId ? await provider.Grant.find(details.grantId)
        : new provider.Grant({ accountId: details.session.accountId, clientId: details.params.client_id });
      const d = details.prompt.details;
      if (d.missingOIDCScope) grant.addOIDCScope(d.missingOIDCScope.join(' '));
      if (d.missingOIDCClaims) grant.addOIDCClaims(d.missingOIDCClaims);
      for (const [indicator, scopes] of Object.entries(d.missingResourceScopes || {})) {
        grant.addResourceScope(indicator, scopes.join(' '));
      }
      result = { consent: { grantId: await grant.save() } };
    }
    const to = await provider.interactionResult(ctx.req, ctx.res, result, { mergeWithLastSubmission: true });
    ctx.redirect(to);
    return true;
  }
  if (ctx.method === 'POST' && ctx.path === '/device/token') {
    const q = ctx.query;
    shimLog({ path: ctx.path, query: q });
    ctx.type = 'application/json';
    if (q.client_id !== clientId) {
      ctx.status = 400;
      ctx.body = { error: 'invalid_client' };
      return true;
    }
    if (q.device_code === undefined) {
      const mode = opts['device-init'];
      if (mode === 'error') {
        ctx.status = 500;
        ctx.body = { error: 'server_error' };
        return true;
      }
      device.code = `dc-${Math.random().toString(36).slice(2)}`;
      ctx.status = 200;
      ctx.body = {
        device_code: mode === 'no-code' ? '' : device.code,
        user_code: device.userCode,
        verification_uri: `${issuer}/device/verify?user_code=${device.userCode}`,
        verification_uri_complete: `${issuer}/device/verify?user_code=${device.userCode}`,
        interval: mode === 'no-interval' ? 0 : Number(opts['device-interval']),
        expires_in: Number(opts['device-expires']),
      };
      return true;
    }
    if (q.device_code !== device.code || q.grant_type !== 'urn:ietf:params:oauth:grant-type:device_code') {
      ctx.status = 400;
      ctx.body = { error: 'invalid_request' };
      return true;
    }
    const step = devicePolls.length > 1 ? devicePolls.shift() : devicePolls[0];
    const errors = {
      pending: 'authorization_pending', slow_down: 'slow_down', denied: 'access_denied', expired: 'expired_token',
    };
    if (errors[step]) {
      ctx.status = 400;
      ctx.body = { error: errors[step] };
    } else if (step === 'ok') {
      // Real tokens of this provider: a grant's refresh token, renewed once for the ID token.
      const refresh = await mint(provider);
      const r = await fetch(`${issuer}/token`, {
        method: 'POST',
        headers: { 'content-type': 'application/x-www-form-urlencoded' },
        body: new URLSearchParams({ grant_type: 'refresh_token', refresh_token: refresh, client_id: clientId }),
      });
      const t = await r.json();
      ctx.status = 200;
      ctx.body = { id_token: t.id_token, refresh_token: t.refresh_token, expires_in: t.expires_in };
    } else {
      ctx.status = 500;
      ctx.body = { error: 'server_error' };
    }
    return true;
  }
  return false;
}

async function mint(provider) {
  const client = await provider.Client.find(clientId);
  const grant = new provider.Grant({ accountId, clientId });
  grant.addOIDCScope('openid email offline_access');
  const grantId = await grant.save();
  const token = new provider.RefreshToken({
    accountId,
    client,
    grantId,
    gty: 'authorization_code',
    scope: 'openid email offline_access',
    authTime: Math.floor(Date.now() / 1000),
    expiresWithSession: false,
  });
  return token.save();
}

start().catch((err) => {
  process.stderr.write(`${err.stack}\n`);
  process.exit(1);
});
