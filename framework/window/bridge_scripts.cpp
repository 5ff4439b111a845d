#include "framework/window/bridge_scripts.hpp"

#include "framework/window/js_literal.hpp"

namespace fw {
namespace {

// The page's internal IPC object. It keeps its own references to the DOM functions
// it needs, taken before any page script runs.
constexpr std::string_view page_script_body = R"js(
(() => {
  "use strict";
  if (window !== window.top || Object.prototype.hasOwnProperty.call(window, "__ZELV_IPC__")) {
    return;
  }
  const dispatch = EventTarget.prototype.dispatchEvent;
  const PageEvent = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const isArray = Array.isArray;
  const report = reportError;
  const pageDocument = document;
  const pending = new Map();
  const callbacks = new Map();
  let nextCallId = 1;
  let nextCallbackId = 1;

  // One bridge turn may carry several messages, oldest first. A page callback that
  // throws is reported as its own error and does not keep the later messages back.
  const handle = (message) => {
    if (message === null || typeof message !== "object") {
      return;
    }
    if (typeof message.id === "number") {
      const call = pending.get(message.id);
      if (call !== undefined) {
        pending.delete(message.id);
        (message.ok === true ? call.resolve : call.reject)(message.value);
      }
    } else if (typeof message.callback === "number") {
      const callback = callbacks.get(message.callback);
      if (callback !== undefined) {
        if (callback.once) {
          callbacks.delete(message.callback);
        }
        try {
          callback.fn(message.value);
        } catch (error) {
          report(error);
        }
      }
    }
  };

  pageDocument.addEventListener("zelv-ipc-answer", (event) => {
    if (typeof event.detail !== "string") {
      return;
    }
    let messages;
    try {
      messages = parse(event.detail);
    } catch {
      return;
    }
    if (!isArray(messages)) {
      return;
    }
    for (let i = 0; i < messages.length; ++i) {
      handle(messages[i]);
    }
  });

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const id = nextCallId++;
      let text;
      try {
        text = stringify({ id, cmd, args });
      } catch (error) {
        reject(error);
        return;
      }
      pending.set(id, { resolve, reject });
      dispatch.call(pageDocument, new PageEvent("zelv-ipc-call", { detail: text }));
    });
  }

  function transformCallback(fn, once = false) {
    const id = nextCallbackId++;
    callbacks.set(id, { fn, once: Boolean(once) });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  async function listen(event, handler) {
    const handlerId = transformCallback(handler);
    let eventId;
    try {
      eventId = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: handlerId });
    } catch (error) {
      unregisterCallback(handlerId);
      throw error;
    }
    return () => {
      unregisterCallback(handlerId);
      return invoke("plugin:event|unlisten", { event, eventId });
    };
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event, payload });
  }

  Object.defineProperty(window, "__ZELV_IPC__", {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, listen, emit }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)js";

// Runs in the bridge's isolated world, which page scripts and iframes cannot reach.
// It forwards calls only while the top document is of the local origin; WebKitGTK
// reports a custom scheme's origin as scheme://host, like any other.
constexpr std::string_view bridge_script_body = R"js(
(() => {
  "use strict";
  if (window !== window.top) {
    return;
  }
  const isLocal = () => location.origin === localOrigin;

  // The calls of one task leave together, as an array of message texts in order,
  // once the page's own reactions to that task have run.
  let outgoing = [];
  const sendOutgoing = () => {
    const messages = outgoing;
    outgoing = [];
    if (isLocal()) {
      // A lone call goes as its text: a string crosses to the native side cheaper than an array.
      window.webkit.messageHandlers[handlerName].postMessage(messages.length === 1 ? messages[0] : messages);
    }
  };

  document.addEventListener("zelv-ipc-call", (event) => {
    if (event.target !== document || typeof event.detail !== "string" || !isLocal()) {
      return;
    }
    if (outgoing.push(event.detail) === 1) {
      queueMicrotask(sendOutgoing);
    }
  });

  const bridge = Object.freeze({
    deliver(text) {
      if (!isLocal()) {
        return;
      }
      document.dispatchEvent(new CustomEvent("zelv-ipc-answer", { detail: text }));
    },
  });
  Object.defineProperty(window, "__zelvBridge", { value: bridge, writable: false, configurable: false });
})();
)js";

}  // namespace

BridgeScripts bridge_scripts() {
    std::string bridge = "const localOrigin = " + js_string_literal(local_origin) + ";\n" +
                         "const handlerName = " + js_string_literal(bridge_handler) + ";\n";
    bridge += bridge_script_body;
    // The block keeps the constants out of the world's global scope.
    return BridgeScripts{std::string(page_script_body), "{\n" + bridge + "}\n"};
}

std::string bridge_delivery_script(std::string_view messages) {
    return "window.__zelvBridge.deliver(" + js_string_literal(messages) + ");";
}

}  // namespace fw
