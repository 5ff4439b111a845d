-- The local database's schema. The shell runs this script in one transaction, and
-- again on a later start when the database holds no table of its own, so every
-- statement may meet its own earlier result.
CREATE TABLE IF NOT EXISTS app_meta (
    key   text PRIMARY KEY,
    value text NOT NULL
);
INSERT INTO app_meta (key, value) VALUES ('schema_version', '1') ON CONFLICT (key) DO NOTHING;

CREATE TABLE IF NOT EXISTS accounts (
    id         bigserial PRIMARY KEY,
    name       text NOT NULL,
    kind       text NOT NULL,
    created_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS transactions (
    id          bigserial PRIMARY KEY,
    account_id  bigint NOT NULL REFERENCES accounts (id),
    weight_g    numeric(14, 3) NOT NULL DEFAULT 0,
    millesimal  integer NOT NULL DEFAULT 0 CHECK (millesimal BETWEEN 0 AND 1000),
    note        text NOT NULL DEFAULT '',
    created_at  timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS transactions_account ON transactions (account_id);
