#include "collector/script_json/embedded_script.h"

namespace quivero {

namespace {

// get__count counts what a for-in loop sees, less the two methods every object inherits
// from the last block (they are enumerable on purpose). A string primitive would enumerate
// its character indices here, so it counts 0 like a number or a boolean.
//
// The JSON parser of the fallback reads the text itself; it never evaluates it. Where the
// engine has its own JSON object, its parser is kept (it is strict) and its writer wrapped.
constexpr std::string_view kScript = R"js(
function get__count(c) {
  var n = 0, k;
  if (typeof c === 'string') return 0;
  for (k in c) n++;
  return n - 2;
}

if (typeof JSON !== 'object' || JSON === null) {
  JSON = {};
}

(function () {
  function two(n) { return n < 10 ? '0' + n : String(n); }

  if (typeof Date.prototype.toJSON !== 'function') {
    Date.prototype.toJSON = function () {
      return isFinite(this.valueOf())
        ? this.getUTCFullYear() + '-' + two(this.getUTCMonth() + 1) + '-' + two(this.getUTCDate()) +
          'T' + two(this.getUTCHours()) + ':' + two(this.getUTCMinutes()) + ':' +
          two(this.getUTCSeconds()) + 'Z'
        : null;
    };
    String.prototype.toJSON = Number.prototype.toJSON = Boolean.prototype.toJSON =
      function () { return this.valueOf(); };
  }

  var own = Object.prototype.hasOwnProperty;
  // Characters the writer gives as \u escapes besides the control characters.
  var invisible = '\\u007f-\\u009f\\u00ad\\u0600-\\u0604\\u070f\\u17b4\\u17b5\\u200c-\\u200f' +
                  '\\u2028-\\u202f\\u2060-\\u206f\\ufeff\\ufff0-\\uffff';
  var escapable = new RegExp('[\\\\"\\u0000-\\u001f' + invisible + ']', 'g');
  var meta = { '\b': '\\b', '\t': '\\t', '\n': '\\n', '\f': '\\f', '\r': '\\r',
               '"': '\\"', '\\': '\\\\' };

  function hex4(a) { return '\\u' + ('0000' + a.charCodeAt(0).toString(16)).slice(-4); }

  function quote(s) {
    escapable.lastIndex = 0;
    return '"' + s.replace(escapable, function (a) {
      var c = meta[a];
      return typeof c === 'string' ? c : hex4(a);
    }) + '"';
  }

  if (typeof JSON.stringify !== 'function') {
    JSON.stringify = function (value, replacer, space) {
      var gap = '', indent = '', i;
      if (typeof space === 'number') {
        for (i = 0; i < space; i += 1) indent += ' ';
      } else if (typeof space === 'string') {
        indent = space;
      }
      if (replacer && typeof replacer !== 'function' &&
          (typeof replacer !== 'object' || typeof replacer.length !== 'number')) {
        throw new Error('JSON.stringify');
      }
      function join(partial, open, close, mind) {
        if (partial.length === 0) return open + close;
        return gap ? open + '\n' + gap + partial.join(',\n' + gap) + '\n' + mind + close
                   : open + partial.join(',') + close;
      }
      function str(key, holder) {
        var i, k, v, mind = gap, partial = [], value = holder[key];
        if (value && typeof value === 'object' && typeof value.toJSON === 'function') {
          value = value.toJSON(key);
        }
        if (typeof replacer === 'function') value = replacer.call(holder, key, value);
        switch (typeof value) {
          case 'string': return quote(value);
          case 'number': return isFinite(value) ? String(value) : 'null';
          case 'boolean': return String(value);
          case 'object':
            if (!value) return 'null';
            gap += indent;
            if (Object.prototype.toString.apply(value) === '[object Array]') {
              for (i = 0; i < value.length; i += 1) partial[i] = str(i, value) || 'null';
              v = join(partial, '[', ']', mind);
            } else {
              if (replacer && typeof replacer === 'object') {
                for (i = 0; i < replacer.length; i += 1) {
                  if (typeof replacer[i] === 'string') {
                    k = replacer[i];
                    v = str(k, value);
                    if (v) partial.push(quote(k) + (gap ? ': ' : ':') + v);
                  }
                }
              } else {
                for (k in value) {
                  if (own.call(value, k)) {
                    v = str(k, value);
                    if (v) partial.push(quote(k) + (gap ? ': ' : ':') + v);
                  }
                }
              }
              v = join(partial, '{', '}', mind);
            }
            gap = mind;
            return v;
        }
        return undefined;
      }
      return str('', { '': value });
    };
  } else {
    // The engine's own writer: give it the escapes of the writer above for the invisible
    // characters it leaves raw (they occur only inside strings) and the same replacer check.
    (function (native) {
      var raw = new RegExp('[' + invisible + ']', 'g');
      JSON.stringify = function (value, replacer, space) {
        if (replacer && typeof replacer !== 'function' &&
            (typeof replacer !== 'object' || typeof replacer.length !== 'number')) {
          throw new Error('JSON.stringify');
        }
        var s = native(value, replacer, space);
        if (typeof s !== 'string') return s;
        raw.lastIndex = 0;
        return s.replace(raw, hex4);
      };
    })(JSON.stringify);
  }

  if (typeof JSON.parse !== 'function') {
    JSON.parse = function (text, reviver) {
      var s = String(text), at = 0, result;
      function fail() { throw new SyntaxError('JSON.parse'); }
      function white() {
        var c;
        while (at < s.length) {
          c = s.charAt(at);
          if (c !== ' ' && c !== '\t' && c !== '\n' && c !== '\r') break;
          at += 1;
        }
      }
      function digits() {
        var from = at, c;
        while (at < s.length) {
          c = s.charAt(at);
          if (c < '0' || c > '9') break;
          at += 1;
        }
        if (at === from) fail();
      }
      function number() {
        var from = at;
        if (s.charAt(at) === '-') at += 1;
        if (s.charAt(at) === '0') at += 1; else digits();
        if (s.charAt(at) === '.') { at += 1; digits(); }
        if (s.charAt(at) === 'e' || s.charAt(at) === 'E') {
          at += 1;
          if (s.charAt(at) === '+' || s.charAt(at) === '-') at += 1;
          digits();
        }
        return Number(s.slice(from, at));
      }
      function string() {
        var out = '', from, c, h;
        at += 1;
        for (;;) {
          from = at;
          while (at < s.length) {
            c = s.charAt(at);
            if (c === '"' || c === '\\' || c < ' ') break;
            at += 1;
          }
          out += s.slice(from, at);
          if (at >= s.length) fail();
          c = s.charAt(at);
          at += 1;
          if (c === '"') return out;
          if (c !== '\\') fail();
          c = s.charAt(at);
          at += 1;
          switch (c) {
            case '"': case '\\': case '/': out += c; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
              h = s.substr(at, 4);
              if (!/^[0-9a-fA-F]{4}$/.test(h)) fail();
              out += String.fromCharCode(parseInt(h, 16));
              at += 4;
              break;
            default: fail();
          }
        }
      }
      function word(w, v) {
        if (s.substr(at, w.length) !== w) fail();
        at += w.length;
        return v;
      }
      function put(o, k, v) {
        if (k === '__proto__' && Object.defineProperty) {
          Object.defineProperty(o, k, { value: v, writable: true, enumerable: true,
                                        configurable: true });
        } else {
          o[k] = v;
        }
      }
      function value() {
        var c, o, k;
        white();
        c = s.charAt(at);
        if (c === '{') {
          o = {};
          at += 1;
          white();
          if (s.charAt(at) === '}') { at += 1; return o; }
          for (;;) {
            white();
            if (s.charAt(at) !== '"') fail();
            k = string();
            white();
            if (s.charAt(at) !== ':') fail();
            at += 1;
            put(o, k, value());
            white();
            c = s.charAt(at);
            at += 1;
            if (c === '}') return o;
            if (c !== ',') fail();
          }
        }
        if (c === '[') {
          o = [];
          at += 1;
          white();
          if (s.charAt(at) === ']') { at += 1; return o; }
          for (;;) {
            o.push(value());
            white();
            c = s.charAt(at);
            at += 1;
            if (c === ']') return o;
            if (c !== ',') fail();
          }
        }
        if (c === '"') return string();
        if (c === '-' || (c >= '0' && c <= '9')) return number();
        if (c === 't') return word('true', true);
        if (c === 'f') return word('false', false);
        if (c === 'n') return word('null', null);
        return fail();
      }
      function walk(holder, key) {
        var k, v, value = holder[key];
        if (value && typeof value === 'object') {
          for (k in value) {
            if (own.call(value, k)) {
              v = walk(value, k);
              if (v !== undefined) value[k] = v; else delete value[k];
            }
          }
        }
        return reviver.call(holder, key, value);
      }
      result = value();
      white();
      if (at < s.length) fail();
      return typeof reviver === 'function' ? walk({ '': result }, '') : result;
    };
  }
})();

if (typeof Object.prototype.toJSONString !== 'function') {
  Object.prototype.toJSONString = function (filter) { return JSON.stringify(this, filter); };
  Object.prototype.parseJSON = function (filter) { return JSON.parse(this, filter); };
}
)js";

}  // namespace

std::string_view embedded_json_script() { return kScript; }

}  // namespace quivero
