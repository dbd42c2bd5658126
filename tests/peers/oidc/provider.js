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
      redirect_uris: ['http://127.0.0.1:18000/callback'],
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
