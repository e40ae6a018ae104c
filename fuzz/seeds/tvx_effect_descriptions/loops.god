@Effect "a" { add_sub_effect = "b" @Effect "c" { add_sub_effect = "a" } }
@Effect "b" { add_periodic_effect = "a,0.5" add_sequenced_effect = "b" }
