'use strict';
// Node's own reading of URLs and of form-urlencoded text, for the tests to compare with.
// Usage: node url_reference.js url|form-parse|form-serialize FILE
// FILE holds a JSON array of inputs; one JSON array of results, one per input, goes to
// standard output.

const fs = require('fs');

const [mode, file] = process.argv.slice(2);
const inputs = JSON.parse(fs.readFileSync(file, 'utf8'));

function readUrl(text) {
  let url;
  try {
    url = new URL(text);
  } catch (error) {
    return { error: error.code };
  }
  return {
    href: url.href,
    protocol: url.protocol,
    username: url.username,
    password: url.password,
    host: url.host,
    hostname: url.hostname,
    port: url.port,
    pathname: url.pathname,
    search: url.search,
    hash: url.hash,
    origin: url.origin,
    pairs: [...url.searchParams],
  };
}

const readers = {
  url: readUrl,
  // The leading "&" makes an empty piece, which the parser skips; it keeps
  // URLSearchParams from dropping a leading "?" of the text itself.
  'form-parse': (text) => [...new URLSearchParams('&' + text)],
  'form-serialize': (pairs) => new URLSearchParams(pairs).toString(),
};

process.stdout.write(JSON.stringify(inputs.map(readers[mode])));
