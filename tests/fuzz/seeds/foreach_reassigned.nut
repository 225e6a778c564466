class R { function _nexti(i) { if (i == null) return 0; return i < 3 ? i + 1 : null } function _get(i) { return i * 10 } }
local kinds = [[1, 2, 3], "abc", {a = 1, b = 2}, R, R(), 5, null]
foreach (n, start in kinds) {
  local c = start, steps = 0
  try { foreach (k, v in c) { if (++steps > 8) break; c = kinds[(n + steps) % kinds.len()] } } catch (e) { print(e) }
}
local t = {x = 0, y = 0}, k = "x", i = 0, a = [0, 0]
t[k] += (k = "y", 1); a[i] = (i = 1, 2); t[(t = {x = 5}, "x")]++
local mv = function() { k = "x"; return 3 }
t[k] <- mv(); delete t[(k = "x", k)]
