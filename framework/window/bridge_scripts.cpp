/*
 * Builds the page bridge's scripts from one fixed body. page_bridge wraps the body in a block of
 * string constants: the local origin, the handler name, the delivery function's name and a refusal
 * text. page_script_with_token wraps that once more in a block that holds the window's token, so
 * the body sees every constant and none reaches the global scope. The body installs a frozen IPC
 * object that sends a task's calls as one token-prefixed post and takes numbered batches back
 * through a non-writable delivery function. page_delivery_script builds the expression that calls
 * that function with a batch number and its JSON text.
 */
#include "framework/window/bridge_scripts.hpp"

#include "framework/window/js_literal.hpp"
#include "framework/window/page_url.hpp"

namespace fw {
namespace {

// The page's refusal of a call whose command name is not a text.
constexpr std::string_view command_name_not_text = "invalid command name: expected a string";

// The page's internal IPC object. It keeps its own references to the DOM functions
// it needs, taken before any page script runs.
constexpr std::string_view page_script_body = R"js(
(() => {
  "use strict";
  if (window !== window.top || Object.prototype.hasOwnProperty.call(window, "__ZELV_IPC__")) {
    return;
  }
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const isArray = Array.isArray;
  const apply = Reflect.apply;
  const includes = String.prototype.includes;
  const toWellFormed = String.prototype.toWellFormed;
  const stringValueOf = String.prototype.valueOf;
  const numberValueOf = Number.prototype.valueOf;
  const booleanValueOf = Boolean.prototype.valueOf;
  const bigIntValueOf = BigInt.prototype.valueOf;
  const isRawJSON = JSON.isRawJSON ?? (() => false);
  const ownEntries = Object.entries;
  const create = Object.create;
  const report = reportError;
  const join = Array.prototype.join;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;
  const then = Promise.prototype.then;
  const toNumber = Number;
  const keysOf = Map.prototype.keys;
  const microtask = queueMicrotask;
  const defineProperty = Object.defineProperty;
  const handler = window.webkit.messageHandlers[handlerName];
  const postMessage = handler.postMessage;
  // A document's origin never changes: calls go out, and messages come in, only when
  // it is the local one.
  const local = location.origin === localOrigin;
  const ignore = () => {};
  // Frames of other origins can reach the handler too: the native side takes only posts
  // that begin with the window's token, which only this closure holds.
  const post = (text) => apply(postMessage, handler, [senderToken + text]);
  const pending = new Map();
  const callbacks = new Map();
  // Each document numbers its calls and callbacks from a random start. The native side
  // may still answer a call, or call a callback, of an earlier document of the window;
  // such a message then finds nothing here instead of this document's call or callback
  // of the same number. Callback numbers stay below 2^32, call numbers below 2^53.
  const words = crypto.getRandomValues(new Uint32Array(3));
  let nextCallId = (words[0] & 0xfffff) * 2 ** 32 + words[1] + 1;
  let nextCallbackId = (words[2] >>> 1) + 1;

  // JSON.stringify writes a lone UTF-16 surrogate as a "\udXXX" escape, which no
  // UTF-8 reader takes: such texts, keys included, cross as U+FFFD instead, as the
  // platform's own text conversions do. Only a written text that holds "\ud" at all
  // is written again this way, so an ordinary call pays one scan. Every other value
  // crosses as JSON.stringify writes it: the replacer sees each value after its toJSON;
  // a String object is its text; Number, Boolean and BigInt objects, which hold no
  // text, and raw JSON, whose text is written as it is, are left to JSON.stringify.
  // Whether the value has the internal slot that a primitive's own valueOf reads, as
  // JSON.stringify asks: neither a prototype nor Symbol.toStringTag can pretend to it.
  const holds = (valueOf, value) => {
    try {
      apply(valueOf, value, []);
      return true;
    } catch {
      return false;
    }
  };
  const wellFormed = (key, value) => {
    if (typeof value === "string") {
      return apply(toWellFormed, value, []);
    }
    if (value === null || typeof value !== "object" || isArray(value) || isRawJSON(value) ||
        holds(numberValueOf, value) || holds(booleanValueOf, value) || holds(bigIntValueOf, value)) {
      return value;
    }
    if (holds(stringValueOf, value)) {
      return apply(toWellFormed, `${value}`, []);
    }
    const members = ownEntries(value);
    const out = create(null);
    for (let i = 0; i < members.length; ++i) {
      out[apply(toWellFormed, members[i][0], [])] = members[i][1];
    }
    return out;
  };
  const messageText = (message) => {
    const text = stringify(message);
    return apply(includes, text, ["\\ud"]) ? stringify(message, wellFormed) : text;
  };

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

  const take = (text) => {
    let messages;
    try {
      messages = parse(text);
    } catch {
      return;
    }
    if (!isArray(messages)) {
      return;
    }
    for (let i = 0; i < messages.length; ++i) {
      handle(messages[i]);
    }
  };

  // The native side numbers every batch of messages it hands to a window, whether as a
  // reply or by evaluation, and the two ways may overtake each other: batches are taken
  // in their numbers' order. A document learns from its first post the number of the
  // last batch made before it, so that a batch meant for an earlier document of the
  // window is dropped, and none is waited for in vain.
  let next = 0;  // The number of the next batch; 0 until known.
  const early = new Map();  // Batches that came before their turn, by number.
  const takeInTurn = () => {
    for (let text = early.get(next); text !== undefined; text = early.get(next)) {
      early.delete(next);
      ++next;
      take(text);
    }
  };
  const deliver = (number, text) => {
    if (!local || typeof number !== "number" || typeof text !== "string" || (next !== 0 && number < next)) {
      return;
    }
    if (number === next && early.size === 0) {
      ++next;
      take(text);
      return;
    }
    early.set(number, text);
    if (next !== 0) {
      takeInTurn();
    }
  };
  // A reply is the batch's number followed by its text, which starts with "[".
  const deliverReply = (reply) => {
    if (typeof reply === "string") {
      const cut = apply(indexOf, reply, ["["]);
      deliver(toNumber(apply(slice, reply, [0, cut])), apply(slice, reply, [cut]));
    }
  };
  defineProperty(window, deliverName, { value: deliver, writable: false, configurable: false, enumerable: false });

  if (local) {
    apply(then, post(""), [(last) => {
      next = last + 1;
      // A map's iteration goes on safely past the entries it deletes.
      for (const number of apply(keysOf, early, [])) {
        if (number < next) {
          early.delete(number);
        }
      }
      takeInTurn();
    }, ignore]);
  }

  // The calls of one task leave together, one text per line in order (JSON text holds
  // no raw line break), once the page's own reactions to that task have run.
  let outgoing = [];
  const sendOutgoing = () => {
    const messages = outgoing;
    outgoing = [];
    apply(then, post(apply(join, messages, ["\n"])), [deliverReply, ignore]);
  };

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      // Only a text names a command: any other name is refused here, without a post.
      if (typeof cmd !== "string") {
        reject(commandNameNotText);
        return;
      }
      const id = nextCallId++;
      let text;
      try {
        text = messageText({ id, cmd, args });
      } catch (error) {
        reject(error);
        return;
      }
      if (!local) {
        return;
      }
      pending.set(id, { resolve, reject });
      if (outgoing.push(text) === 1) {
        microtask(sendOutgoing);
      }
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

// The body defines its delivery function on window under this name, neither writable nor
// configurable, and page_delivery_script calls it by the same name, so both read it from this one
// constant.
constexpr std::string_view deliver_name = "__fwDeliver";
// The body prefixes every post with the constant of this name, but only page_script_with_token
// binds it, so a window's script needs that outer block before the body can post.
constexpr std::string_view token_name = "senderToken";

// The constants that a script's body names, in a block of their own so that they stay
// out of the world's global scope.
std::string with_constants(std::string_view constants, std::string_view body) {
    // Each constant is a const declaration, which is block-scoped, so the braces keep it out of
    // the world's globals. Because the token's block encloses the page_bridge block, the body can
    // see names from both. The result is "{", a newline, the constant lines, the body, then "}"
    // and a newline.
    std::string out = "{\n";
    out += constants;
    out += body;
    out += "}\n";
    return out;
}

// The value passes through js_string_literal, so an origin, token or message text becomes a string
// literal in the script rather than script code. The name is pasted as it stands and has to be a
// valid identifier.
std::string constant(std::string_view name, std::string_view value) {
    return "const " + std::string(name) + " = " + js_string_literal(value) + ";\n";
}

}  // namespace

// local_origin derives the origin from the scheme once. The body compares location.origin with it
// a single time per document to decide whether calls go out and deliveries are taken. The refusal
// text becomes the reject value of invoke for a command name that is not a string, with no post
// made. The script returned here still lacks the token, which each window adds.
PageBridge page_bridge(std::string_view local_scheme) {
    const std::string origin = local_origin(local_scheme);
    return PageBridge{
        std::string(local_scheme),
        with_constants(constant("localOrigin", origin) + constant("handlerName", bridge_handler) +
                           constant("deliverName", deliver_name) +
                           constant("commandNameNotText", command_name_not_text),
                       page_script_body),
    };
}

// The page_bridge script is already braced, so this second block puts the token in an enclosing
// scope. There it is a block constant that only code inside the block can name: the post closure
// uses it, and page scripts running later cannot reach it as a global.
std::string page_script_with_token(std::string_view page_script, std::string_view token) {
    return with_constants(constant(token_name, token), page_script);
}

std::string page_delivery_script(std::string_view origin, std::uint64_t number, std::string_view messages) {
    // The origin is checked by the native side's own text: a document of another origin
    // may hold a function of that name of its own.
    return "location.origin === " + js_string_literal(origin) + " && window." + std::string(deliver_name) + "(" +
           std::to_string(number) + ", " + js_string_literal(messages) + ");";
}

}  // namespace fw
