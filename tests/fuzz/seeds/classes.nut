class A { x = 1; constructor(v) { x = v } function _add(o) { return A(x + o.x) } function _tostring() { return "A" + x } }
class B extends A { function get() { return base.get ? 0 : x } }
local t = { a = [1, 2.5, "s", null], f = @(p) p * 2 }
t.setdelegate({ _get = function(k) { throw null } })
foreach (k, v in t) print(k)
try { print(A(1) + A(2)) } catch (e) { print(e) }
switch (typeof t) { case "table": print("t"); break; default: print("?") }
