function g1(a) { return "g1" } function g2(a) { return "g2" }
local x = 3, s = "a", k = "b", n = 1, f = g1
local bump = function() { n += 10; return 1 }
print(x + (x = 5)); print(x < (x = 10)); print(s + (s = "b")); print(k in (k = "a", {a = 1}))
n = n - bump(); print((x) + (x = 4)); print(f((f = g2, 1)))
local a = [10, 20], b = [30, 40], t = {[k] = (k = "c", 1)}
print(a[(a = b, 0)]); class C { [k] = (k = "d", 2); }
switch (x) { case (x = 2): print("m"); break; default: print("d") }
