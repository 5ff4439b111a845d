// The start-up splash: shows the native side's start-up state and what arrives
// by deep link, through the shell's bridge.

const ipc = window.__ZELV_IPC__;
const splash = document.getElementById("splash");
const statusLine = document.getElementById("status");
const detailLine = document.getElementById("detail");
const resetLine = document.getElementById("reset");

const statusTexts = {
  pending: "Başlatılıyor…",
  ready: "Hazır",
  error: "Başlatma hatası",
};

function showStartupState(state) {
  const status = state && statusTexts[state.status] ? state.status : "pending";
  splash.dataset.status = status;
  statusLine.textContent = statusTexts[status];
  if (status === "error") {
    detailLine.textContent = `${state.stage}: ${state.message}`;
    detailLine.hidden = false;
  } else {
    detailLine.hidden = true;
  }
}

function showResetToken(token) {
  if (!token) return;
  splash.dataset.resetToken = token;
  resetLine.textContent = "Şifre sıfırlama bağlantısı alındı.";
  resetLine.hidden = false;
}

// Console lines go to the shell's log as well.
function forwardConsole() {
  const levels = { debug: 2, log: 3, info: 3, warn: 4, error: 5 };
  for (const [name, level] of Object.entries(levels)) {
    const original = console[name].bind(console);
    console[name] = (...parts) => {
      original(...parts);
      const message = parts.map((part) => (typeof part === "string" ? part : JSON.stringify(part))).join(" ");
      ipc.invoke("plugin:log|log", { level, message, location: "web" }).catch(() => {});
    };
  }
}

async function start() {
  if (!ipc) {
    showStartupState({ status: "error", stage: "bridge", message: "native bridge unavailable" });
    return;
  }
  forwardConsole();
  await ipc.listen("backend-ready", () => showStartupState({ status: "ready" }));
  await ipc.listen("startup-error", (event) => showStartupState(event.payload));
  await ipc.listen("password-reset-token", (event) => showResetToken(event.payload && event.payload.token));
  // Read after subscribing, so that a change in between is not missed.
  showStartupState(await ipc.invoke("get_startup_state"));
  showResetToken(await ipc.invoke("take_pending_reset_token"));
  splash.dataset.bridge = "ready";
}

start().catch((error) => {
  showStartupState({ status: "error", stage: "bridge", message: String(error) });
});
